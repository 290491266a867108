#include "bridge/base64_file.h"

#include <cstdint>

namespace orv {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr size_t kLineLength = 76;

// Writes the 4 characters of one group at `p` and returns the position after them.
inline char* EncodeGroup(const unsigned char* in, char* p) {
  const uint32_t v = (uint32_t{in[0]} << 16) | (uint32_t{in[1]} << 8) | in[2];
  p[0] = kAlphabet[(v >> 18) & 0x3F];
  p[1] = kAlphabet[(v >> 12) & 0x3F];
  p[2] = kAlphabet[(v >> 6) & 0x3F];
  p[3] = kAlphabet[v & 0x3F];
  return p + 4;
}

}  // namespace

void Base64LineEncoder::Feed(std::string_view bytes, std::string& out) {
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t n = bytes.size();

  // Complete the group left over from the previous piece first.
  unsigned char first[3];
  bool has_first = false;
  if (pending_size_ > 0) {
    if (pending_size_ + n < 3) {
      for (size_t i = 0; i < n; ++i) pending_[pending_size_++] = in[i];
      return;
    }
    const size_t take = 3 - pending_size_;
    for (size_t i = 0; i < pending_size_; ++i) first[i] = pending_[i];
    for (size_t i = 0; i < take; ++i) first[pending_size_ + i] = in[i];
    in += take;
    n -= take;
    pending_size_ = 0;
    has_first = true;
  }

  const size_t groups = n / 3 + (has_first ? 1 : 0);
  if (groups > 0) {
    // Groups never straddle a line: 76 is a multiple of 4 and column_ always is one too, so
    // the number of line breaks follows from the count alone and the output is sized once.
    const size_t chars = groups * 4;
    const size_t breaks = (column_ + chars) / kLineLength;
    const size_t old_size = out.size();
    out.resize(old_size + chars + 2 * breaks);
    char* p = out.data() + old_size;
    size_t column = column_;
    auto emit = [&](const unsigned char* group) {
      p = EncodeGroup(group, p);
      column += 4;
      if (column == kLineLength) {
        *p++ = '\r';
        *p++ = '\n';
        column = 0;
      }
    };
    if (has_first) emit(first);
    const size_t whole = n / 3;
    for (size_t g = 0; g < whole; ++g) emit(in + 3 * g);
    column_ = column;
    in += 3 * whole;
    n -= 3 * whole;
  }

  for (size_t i = 0; i < n; ++i) pending_[pending_size_++] = in[i];
}

void Base64LineEncoder::Finish(std::string& out) {
  if (pending_size_ > 0) {
    unsigned char group[3] = {pending_[0], pending_size_ > 1 ? pending_[1] : uint8_t{0}, 0};
    char text[4];
    EncodeGroup(group, text);
    // One byte fills 2 characters, two bytes fill 3; '=' pads the group to 4.
    text[3] = '=';
    if (pending_size_ == 1) text[2] = '=';
    out.append(text, 4);
    column_ += 4;
    if (column_ == kLineLength) out.append("\r\n");
  }
  pending_size_ = 0;
  column_ = 0;
}

std::string Base64Lines(std::string_view all) {
  std::string out;
  Base64LineEncoder encoder;
  encoder.Feed(all, out);
  encoder.Finish(out);
  return out;
}

}  // namespace orv
