// Takes a fuzz input apart into the values a target needs. Every read succeeds: past the end
// it gives zeros and empty texts, so any input is a valid case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace orv::fuzz {

class Input {
 public:
  Input(const uint8_t* data, size_t size) : rest_(reinterpret_cast<const char*>(data), size) {}

  bool empty() const { return rest_.empty(); }

  uint8_t U8() {
    if (rest_.empty()) return 0;
    uint8_t v = static_cast<uint8_t>(rest_[0]);
    rest_.remove_prefix(1);
    return v;
  }
  uint32_t U32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t{U8()} << (8 * i);
    return v;
  }
  uint64_t U64() {
    uint64_t lo = U32();
    return lo | (uint64_t{U32()} << 32);
  }

  // The bytes of a text that is whole units: one unit per byte, except that 0xFF takes the
  // next two bytes as one unit (low byte first), so any unit (lone surrogates, NUL) is reachable
  // while inputs of plain characters stay readable.
  static std::u16string Units(std::string_view bytes) {
    std::u16string text;
    for (size_t i = 0; i < bytes.size(); ++i) {
      auto b = static_cast<uint8_t>(bytes[i]);
      if (b == 0xFF && i + 2 < bytes.size()) {
        text.push_back(static_cast<char16_t>(static_cast<uint8_t>(bytes[i + 1]) |
                                             (static_cast<uint8_t>(bytes[i + 2]) << 8)));
        i += 2;
      } else {
        text.push_back(b);
      }
    }
    return text;
  }

  // A text of up to 255 bytes (a length byte first).
  std::u16string Text() { return Units(Bytes(U8())); }
  // All that is left, as a text.
  std::u16string RestText() { return Units(Rest()); }

  std::string_view Bytes(size_t n) {
    std::string_view b = rest_.substr(0, n);
    rest_.remove_prefix(b.size());
    return b;
  }
  std::string_view Rest() { return Bytes(rest_.size()); }

 private:
  std::string_view rest_;
};

// Stops the run with a message when a property of the code under test does not hold; libFuzzer
// reports the abort as a crash and keeps the input.
[[noreturn]] void Fail(const char* what);
inline void Check(bool ok, const char* what) {
  if (!ok) Fail(what);
}

}  // namespace orv::fuzz
