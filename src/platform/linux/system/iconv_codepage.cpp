/*
 * Converts text between UTF-16 and a named character set, opening a fresh iconv descriptor for
 * each call so that no shift state carries over. Encoding feeds one code point at a time, so a
 * failure costs a single "?"; decoding feeds the whole input and resumes after each bad byte. The
 * system codepage functions pass the current locale's character set, which depends on the locale
 * the process has set.
 */
#include "platform/linux/system/iconv_codepage.h"

#include <iconv.h>
#include <langinfo.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/codepage.h"

namespace orv {

namespace {

class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    // iconv_open reports failure as -1, not null, and such a value must not reach iconv_close.
    if (ok()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return cd_; }

 private:
  iconv_t cd_;
};

// Code points of UTF-16 text; a lone surrogate stays as its unit (and cannot be encoded).
std::vector<uint32_t> CodePoints(std::u16string_view text) {
  std::vector<uint32_t> cps;
  cps.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t u = text[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      u = 0x10000 + ((u - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    cps.push_back(u);
  }
  return cps;
}

}  // namespace

std::string EncodeCharset(std::u16string_view text, const char* charset) {
  // Naming the byte order keeps iconv from expecting a byte order mark and matches the
  // low-byte-first array filled below.
  Converter conv(charset, "UTF-32LE");
  std::string out;
  if (!conv.ok()) {
    // An unknown character set can hold ASCII and nothing else.
    for (char16_t u : text) out.push_back(u < 0x80 ? static_cast<char>(u) : '?');
    return out;
  }
  char buf[64];
  for (uint32_t cp : CodePoints(text)) {
    if (cp >= 0xD800 && cp <= 0xDFFF) {
      out.push_back('?');
      continue;
    }
    unsigned char in[4] = {static_cast<unsigned char>(cp), static_cast<unsigned char>(cp >> 8),
                           static_cast<unsigned char>(cp >> 16),
                           static_cast<unsigned char>(cp >> 24)};
    char* inp = reinterpret_cast<char*>(in);
    size_t inleft = sizeof in;
    char* outp = buf;
    size_t outleft = sizeof buf;
    if (iconv(conv.get(), &inp, &inleft, &outp, &outleft) == static_cast<size_t>(-1)) {
      iconv(conv.get(), nullptr, nullptr, nullptr, nullptr);
      out.push_back('?');
      continue;
    }
    out.append(buf, static_cast<size_t>(outp - buf));
  }
  // Stateful encodings end with a return to the initial shift state.
  char* outp = buf;
  size_t outleft = sizeof buf;
  iconv(conv.get(), nullptr, nullptr, &outp, &outleft);
  out.append(buf, static_cast<size_t>(outp - buf));
  return out;
}

std::u16string DecodeCharset(std::string_view bytes, const char* charset) {
  Converter conv("UTF-16LE", charset);
  std::u16string out;
  if (!conv.ok()) {
    for (char c : bytes) out.push_back(static_cast<unsigned char>(c) < 0x80 ? c : u'\uFFFD');
    return out;
  }
  // iconv takes a pointer to non-const input, hence the copy.
  std::vector<char> in(bytes.begin(), bytes.end());
  char* inp = in.data();
  size_t inleft = in.size();
  std::vector<char> buf(4 * in.size() + 16);
  while (inleft > 0) {
    char* outp = buf.data();
    size_t outleft = buf.size();
    size_t r = iconv(conv.get(), &inp, &inleft, &outp, &outleft);
    for (char* q = buf.data(); q + 1 < outp; q += 2) {
      out.push_back(static_cast<char16_t>(static_cast<unsigned char>(q[0]) |
                                          (static_cast<unsigned char>(q[1]) << 8)));
    }
    // iconv has already moved inp and inleft past what it converted, and that part is in out.
    // E2BIG only means buf is full, so the next turn carries on with the rest.
    if (r == static_cast<size_t>(-1) && errno != E2BIG) {
      // An invalid or incomplete sequence: replace one byte and go on after it.
      out.push_back(u'\uFFFD');
      // inp stands at the start of the bad sequence. In UTF-8, 61 FF 62 yields "a", then U+FFFD
      // for FF, then "b" on the next turn.
      ++inp;
      --inleft;
      iconv(conv.get(), nullptr, nullptr, nullptr, nullptr);
    }
  }
  return out;
}

std::string EncodeSystemCodepage(std::u16string_view text) {
  return EncodeCharset(text, nl_langinfo(CODESET));
}

std::u16string DecodeSystemCodepage(std::string_view bytes) {
  return DecodeCharset(bytes, nl_langinfo(CODESET));
}

}  // namespace orv
