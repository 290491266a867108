#include "shared/wire.h"

#include <cstring>

namespace orv::wire {

namespace {

// Writes the fields of a payload, or only counts their bytes (without an output).
class Writer {
 public:
  explicit Writer(std::string* out) : out_(out) {}
  size_t count() const { return count_; }
  void U8(uint8_t v) {
    ++count_;
    if (out_ != nullptr) out_->push_back(static_cast<char>(v));
  }
  void U32(uint32_t v) {
    count_ += 4;
    if (out_ == nullptr) return;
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
    std::memcpy(&v, &d, sizeof v);
    U64(v);
  }
  void Text(std::u16string_view s) {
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
    if (b > 1) ok_ = false;
    return b == 1;
  }
  std::u16string Text() {
    uint32_t n = U32();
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
    ok_ = false;
    return Variant();
  }
  // A count of items, each at least min_size bytes, that fits in what is left.
  uint32_t Count(size_t min_size) {
    uint32_t n = U32();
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
  std::string_view in_;
  bool ok_ = true;
};

// The payload's fields, after its length.
void WriteFields(const Message& m, Writer& w) {
  w.U8(static_cast<uint8_t>(m.kind));
  w.U32(m.id);
  switch (m.kind) {
    case Kind::kCall:
      w.U64(m.page_id);
      w.U64(m.frame_id);
      w.U32(static_cast<uint32_t>(m.dispid));
      w.U32(static_cast<uint32_t>(m.args.size()));
      for (const Variant& v : m.args) w.Value(v);
      break;
    case Kind::kCallReply:
      w.U8(m.ok ? 1 : 0);
      if (m.ok) {
        w.Value(m.result);
      } else {
        w.U32(static_cast<uint32_t>(m.error.status));
        w.Text(m.error.source);
        w.Text(m.error.description);
      }
      break;
    case Kind::kScript:
      w.U64(m.page_id);
      w.U64(m.document_id);
      w.U8(m.ok ? 1 : 0);
      w.Text(m.text);
      break;
    case Kind::kScriptReply:
      w.U8(m.ok ? 1 : 0);
      w.Text(m.text);
      break;
    case Kind::kTrust:
      w.U64(m.page_id);
      w.U64(m.frame_id);
      w.U64(m.document_id);
      w.U8(m.ok ? 1 : 0);
      w.U32(static_cast<uint32_t>(m.names.size()));
      for (const auto& n : m.names) w.Text(n);
      break;
    case Kind::kHello:
      w.Text(m.text);
      break;
    case Kind::kHelloReply:
    case Kind::kKeepAliveReply:
      w.U8(m.ok ? 1 : 0);
      break;
    case Kind::kKeepAlive:
      w.U64(m.page_id);
      break;
    case Kind::kTrustReply:
      w.U8(m.ok ? 1 : 0);
      w.U32(static_cast<uint32_t>(m.names.size()));
      for (const auto& n : m.names) w.Text(n);
      break;
  }
}

}  // namespace

size_t PayloadSize(const Message& m) {
  Writer counter(nullptr);
  WriteFields(m, counter);
  return counter.count();
}

bool Encode(const Message& m, std::string& out) {
  if (PayloadSize(m) > kMaxPayload) return false;
  size_t start = out.size();
  Writer w(&out);
  w.U32(0);  // length, filled in below
  WriteFields(m, w);
  uint32_t len = static_cast<uint32_t>(out.size() - start - kHeaderSize);
  for (int i = 0; i < 4; ++i) out[start + i] = static_cast<char>(len >> (8 * i));
  return true;
}

std::optional<uint32_t> PayloadLength(std::string_view buffer) {
  if (buffer.size() < kHeaderSize) return std::nullopt;
  Reader r(buffer.substr(0, kHeaderSize));
  return r.U32();
}

std::optional<Message> Decode(std::string_view payload) {
  Reader r(payload);
  Message m;
  uint8_t kind = r.U8();
  if (kind < static_cast<uint8_t>(Kind::kCall) || kind > static_cast<uint8_t>(Kind::kKeepAliveReply)) {
    return std::nullopt;
  }
  m.kind = static_cast<Kind>(kind);
  m.id = r.U32();
  switch (m.kind) {
    case Kind::kCall: {
      m.page_id = r.U64();
      m.frame_id = r.U64();
      m.dispid = static_cast<int32_t>(r.U32());
      uint32_t n = r.Count(1);
      m.args.reserve(n);
      for (uint32_t i = 0; i < n && r.ok(); ++i) m.args.push_back(r.Value());
      break;
    }
    case Kind::kCallReply:
      m.ok = r.Bool();
      if (m.ok) {
        m.result = r.Value();
      } else {
        m.error.status = static_cast<int32_t>(r.U32());
        m.error.source = r.Text();
        m.error.description = r.Text();
      }
      break;
    case Kind::kScript:
      m.page_id = r.U64();
      m.document_id = r.U64();
      m.ok = r.Bool();
      m.text = r.Text();
      break;
    case Kind::kScriptReply:
      m.ok = r.Bool();
      m.text = r.Text();
      break;
    case Kind::kTrust: {
      m.page_id = r.U64();
      m.frame_id = r.U64();
      m.document_id = r.U64();
      m.ok = r.Bool();
      uint32_t n = r.Count(4);
      m.names.reserve(n);
      for (uint32_t i = 0; i < n && r.ok(); ++i) m.names.push_back(r.Text());
      break;
    }
    case Kind::kHello:
      m.text = r.Text();
      break;
    case Kind::kHelloReply:
    case Kind::kKeepAliveReply:
      m.ok = r.Bool();
      break;
    case Kind::kKeepAlive:
      m.page_id = r.U64();
      break;
    case Kind::kTrustReply: {
      m.ok = r.Bool();
      uint32_t n = r.Count(4);
      m.names.reserve(n);
      for (uint32_t i = 0; i < n && r.ok(); ++i) m.names.push_back(r.Text());
      break;
    }
  }
  if (!r.AtEnd()) return std::nullopt;
  return m;
}

}  // namespace orv::wire
