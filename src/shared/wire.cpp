/*
 * Turns messages into length-prefixed frames and back. Encode runs the same writing code twice,
 * first to count the bytes and then to append them, so the size check and the output agree. Decode
 * picks the body type from the kind byte and lets the matching Fields overload fill it. The Reader
 * remembers its first failure, so the overloads read on without checking each field and Decode
 * tests the result once at the end. A change to one Fields overload needs the same change in its
 * partner, on both ends of the connection.
 */
#include "shared/wire.h"

#include <cstring>

namespace orv::wire {

namespace {

// Writes the fields of a payload, or only counts their bytes (without an output).
class Writer {
 public:
  // The output string is borrowed and must outlive the writer; null selects counting.
  explicit Writer(std::string* out) : out_(out) {}
  size_t count() const { return count_; }
  void U8(uint8_t v) {
    ++count_;
    if (out_ != nullptr) out_->push_back(static_cast<char>(v));
  }
  void U32(uint32_t v) {
    count_ += 4;
    if (out_ == nullptr) return;
    // Lowest byte first, whatever the machine's own order: 0x01020304 is sent as 04 03 02 01.
    char b[4] = {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                 static_cast<char>(v >> 24)};
    out_->append(b, 4);
  }
  void U64(uint64_t v) {
    U32(static_cast<uint32_t>(v));
    U32(static_cast<uint32_t>(v >> 32));
  }
  void F64(double d) {
    uint64_t v;
    // The bits are copied rather than converted, so the value crosses exactly, including the sign
    // of zero.
    std::memcpy(&v, &d, sizeof v);
    U64(v);
  }
  void Text(std::u16string_view s) {
    // The prefix counts code units, not bytes: "ab" is sent as 02 00 00 00 61 00 62 00.
    U32(static_cast<uint32_t>(s.size()));
    count_ += s.size() * 2;
    if (out_ == nullptr) return;
    size_t at = out_->size();
    out_->resize(at + s.size() * 2);
    char* p = out_->data() + at;
    for (char16_t u : s) {
      *p++ = static_cast<char>(u & 0xFF);
      *p++ = static_cast<char>(u >> 8);
    }
  }
  void Value(const Variant& v) {
    // The tag is the position in Variant::Type, so reordering that enum changes the wire format.
    // Empty and null consist of the tag alone, which makes one byte the smallest value.
    U8(static_cast<uint8_t>(v.type()));
    switch (v.type()) {
      case Variant::Type::kEmpty:
      case Variant::Type::kNull:
        break;
      case Variant::Type::kBool:
        U8(v.AsBool() ? 1 : 0);
        break;
      case Variant::Type::kInt32:
        U32(static_cast<uint32_t>(v.AsInt32()));
        break;
      case Variant::Type::kDouble:
        F64(v.AsDouble());
        break;
      case Variant::Type::kCurrency:
        U64(static_cast<uint64_t>(v.AsCurrency().units));
        break;
      case Variant::Type::kString:
        Text(v.AsString());
        break;
      case Variant::Type::kObject:
        Text(v.AsObject().text);
        break;
    }
  }

 private:
  std::string* out_;
  size_t count_ = 0;
};

// Consumes a payload from the front. Once a read fails, ok_ stays false and later reads return
// zero or empty values, so results count only after ok() or AtEnd() has been checked. It holds a
// view, so the bytes must outlive it.
class Reader {
 public:
  explicit Reader(std::string_view in) : in_(in) {}
  bool ok() const { return ok_; }
  bool AtEnd() const { return ok_ && in_.empty(); }

  uint8_t U8() {
    if (!Need(1)) return 0;
    uint8_t v = static_cast<uint8_t>(in_[0]);
    in_.remove_prefix(1);
    return v;
  }
  uint32_t U32() {
    if (!Need(4)) return 0;
    const auto* p = reinterpret_cast<const unsigned char*>(in_.data());
    // The top byte is widened to unsigned first; as a plain int, a value of 0x80 or more would be
    // shifted into the sign bit.
    uint32_t v = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
    in_.remove_prefix(4);
    return v;
  }
  uint64_t U64() {
    uint64_t lo = U32();
    uint64_t hi = U32();
    return lo | (hi << 32);
  }
  double F64() {
    uint64_t v = U64();
    double d;
    std::memcpy(&d, &v, sizeof d);
    return d;
  }
  bool Bool() {
    uint8_t b = U8();
    // Only 0 and 1 are accepted; another value fails the whole message.
    if (b > 1) ok_ = false;
    return b == 1;
  }
  std::u16string Text() {
    uint32_t n = U32();
    // Checked before the string is allocated, so a huge length with few bytes behind it reserves
    // nothing. Dividing the remaining size avoids overflow in doubling n.
    if (!ok_ || n > in_.size() / 2) {
      ok_ = false;
      return {};
    }
    std::u16string s(n, u'\0');
    const auto* p = reinterpret_cast<const unsigned char*>(in_.data());
    for (uint32_t i = 0; i < n; ++i) s[i] = static_cast<char16_t>(p[2 * i] | (p[2 * i + 1] << 8));
    in_.remove_prefix(size_t{n} * 2);
    return s;
  }
  Variant Value() {
    uint8_t tag = U8();
    switch (static_cast<Variant::Type>(tag)) {
      case Variant::Type::kEmpty:
        return Variant();
      case Variant::Type::kNull:
        return Variant::Null();
      case Variant::Type::kBool:
        return Variant(Bool());
      case Variant::Type::kInt32:
        return Variant(static_cast<int32_t>(U32()));
      case Variant::Type::kDouble:
        return Variant(F64());
      case Variant::Type::kCurrency:
        return Variant(Currency{static_cast<int64_t>(U64())});
      case Variant::Type::kString:
        return Variant(Text());
      case Variant::Type::kObject:
        return Variant(ObjectRef{Text()});
    }
    // Reached only for a tag that matches no type.
    ok_ = false;
    return Variant();
  }
  // A count of items, each at least min_size bytes, that fits in what is left.
  uint32_t Count(size_t min_size) {
    uint32_t n = U32();
    // With 10 bytes left and a min_size of 4, a count of 2 passes and 3 fails. This bounds what
    // callers reserve, and a failed count comes back as 0 so their loops do not run.
    if (ok_ && n > in_.size() / min_size) ok_ = false;
    return ok_ ? n : 0;
  }

 private:
  bool Need(size_t n) {
    if (!ok_ || in_.size() < n) {
      ok_ = false;
      return false;
    }
    return true;
  }
  // The part not yet read; each successful read shortens it.
  std::string_view in_;
  bool ok_ = true;
};

// Each kind's fields, written and read in the same order.
void Fields(Writer& w, const Call& m) {
  w.U64(m.page_id);
  w.U64(m.frame_id);
  w.U32(static_cast<uint32_t>(m.dispid));
  w.U32(static_cast<uint32_t>(m.args.size()));
  for (const Variant& v : m.args) w.Value(v);
}
void Fields(Reader& r, Call& m) {
  m.page_id = r.U64();
  m.frame_id = r.U64();
  m.dispid = static_cast<int32_t>(r.U32());
  // One byte is the least a value takes, namely a bare tag.
  uint32_t n = r.Count(1);
  m.args.reserve(n);
  for (uint32_t i = 0; i < n && r.ok(); ++i) m.args.push_back(r.Value());
}

void Fields(Writer& w, const CallReply& m) {
  const CallOutcome& out = m.outcome;
  // The flag tells the reader which fields follow: a result or an error record, never both.
  w.U8(out.ok() ? 1 : 0);
  if (out.ok()) {
    w.Value(out.result);
  } else {
    w.U32(static_cast<uint32_t>(out.error->status));
    w.Text(out.error->source);
    w.Text(out.error->description);
  }
}
void Fields(Reader& r, CallReply& m) {
  // A flag byte above 1 also takes the error path, but the reader has failed by then, so the
  // fields come out empty and Decode drops the message.
  if (r.Bool()) {
    m.outcome.result = r.Value();
    return;
  }
  ErrorRecord& error = m.outcome.error.emplace();
  error.status = static_cast<int32_t>(r.U32());
  error.source = r.Text();
  error.description = r.Text();
}

void Fields(Writer& w, const Script& m) {
  w.U64(m.page_id);
  w.U64(m.document_id);
  w.U8(m.own_world ? 1 : 0);
  w.Text(m.script);
}
void Fields(Reader& r, Script& m) {
  m.page_id = r.U64();
  m.document_id = r.U64();
  m.own_world = r.Bool();
  m.script = r.Text();
}

void Fields(Writer& w, const ScriptReply& m) {
  w.U8(m.ran ? 1 : 0);
  w.Text(m.text);
}
void Fields(Reader& r, ScriptReply& m) {
  m.ran = r.Bool();
  m.text = r.Text();
}

void Texts(Writer& w, const std::vector<std::u16string>& texts) {
  w.U32(static_cast<uint32_t>(texts.size()));
  for (const auto& t : texts) w.Text(t);
}
void Texts(Reader& r, std::vector<std::u16string>& texts) {
  // Each text takes at least the four bytes of its length prefix, even when empty.
  uint32_t n = r.Count(4);
  texts.reserve(n);
  for (uint32_t i = 0; i < n && r.ok(); ++i) texts.push_back(r.Text());
}

void Fields(Writer& w, const Trust& m) {
  w.U64(m.page_id);
  w.U64(m.frame_id);
  w.U64(m.document_id);
  w.U8(m.main_frame ? 1 : 0);
  Texts(w, m.origins);
}
void Fields(Reader& r, Trust& m) {
  m.page_id = r.U64();
  m.frame_id = r.U64();
  m.document_id = r.U64();
  m.main_frame = r.Bool();
  Texts(r, m.origins);
}

void Fields(Writer& w, const TrustReply& m) {
  w.U8(m.trusted ? 1 : 0);
  Texts(w, m.methods);
}
void Fields(Reader& r, TrustReply& m) {
  m.trusted = r.Bool();
  Texts(r, m.methods);
}

void Fields(Writer& w, const Hello& m) {
  w.Text(m.key);
}
void Fields(Reader& r, Hello& m) {
  m.key = r.Text();
}

void Fields(Writer& w, const HelloReply& m) {
  w.U8(m.accepted ? 1 : 0);
}
void Fields(Reader& r, HelloReply& m) {
  m.accepted = r.Bool();
}

void Fields(Writer& w, const KeepAlive& m) {
  w.U64(m.page_id);
}
void Fields(Reader& r, KeepAlive& m) {
  m.page_id = r.U64();
}

void Fields(Writer& w, const KeepAliveReply& m) {
  w.U8(m.alive ? 1 : 0);
}
void Fields(Reader& r, KeepAliveReply& m) {
  m.alive = r.Bool();
}

void WriteFields(const Message& m, Writer& w) {
  // Decode uses this byte minus one as the index into Body, so the order of the alternatives is
  // part of the wire format.
  w.U8(static_cast<uint8_t>(m.kind()));
  w.U32(m.id);
  std::visit([&w](const auto& body) { Fields(w, body); }, m.body);
}

// The body of the alternative at `index`, default-constructed.
template <size_t... I>
Body EmptyBody(size_t index, std::index_sequence<I...>) {
  // Starts as the first alternative. The fold below compares the runtime index with each
  // compile-time one and stops at the first match, which replaces the body with that type.
  Body body;
  (void)((index == I ? (body.emplace<I>(), true) : false) || ...);
  return body;
}

}  // namespace

size_t PayloadSize(const Message& m) {
  Writer counter(nullptr);
  WriteFields(m, counter);
  return counter.count();
}

bool Encode(const Message& m, std::string& out) {
  // Checked before anything is appended, so on failure out is left as it was.
  if (PayloadSize(m) > kMaxPayload) return false;
  size_t start = out.size();
  Writer w(&out);
  w.U32(0);  // length, filled in below
  WriteFields(m, w);
  // Counts the payload only, not the header or anything already in out. A KeepAlive has 1 byte of
  // kind, 4 of id and 8 of page id, so its length is 13.
  uint32_t len = static_cast<uint32_t>(out.size() - start - kHeaderSize);
  // Writes by index because the appends may have moved the buffer; the byte order must match
  // Reader::U32.
  for (int i = 0; i < 4; ++i) out[start + i] = static_cast<char>(len >> (8 * i));
  return true;
}

// Returns the length as announced, without comparing it with kMaxPayload; the caller must do that
// before waiting for the payload.
std::optional<uint32_t> PayloadLength(std::string_view buffer) {
  if (buffer.size() < kHeaderSize) return std::nullopt;
  Reader r(buffer.substr(0, kHeaderSize));
  return r.U32();
}

std::optional<Message> Decode(std::string_view payload) {
  Reader r(payload);
  uint8_t kind = r.U8();
  // An empty payload reads as kind 0 and ends here. The check must come before the subtraction
  // below, which would wrap for 0.
  if (kind < 1 || kind > std::variant_size_v<Body>) return std::nullopt;
  Message m{.id = 0,
            .body = EmptyBody(kind - 1u, std::make_index_sequence<std::variant_size_v<Body>>())};
  m.id = r.U32();
  std::visit([&r](auto& body) { Fields(r, body); }, m.body);
  // Rejects a message with a failed read and also one with bytes left over after its last field.
  if (!r.AtEnd()) return std::nullopt;
  return m;
}

}  // namespace orv::wire
