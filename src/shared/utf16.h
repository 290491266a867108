// UTF-16 text helpers. Page text is UTF-16 code units; the system speaks UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace orv {

// UTF-16 to UTF-8. A lone surrogate is written as its own three-byte sequence (the generalised
// UTF-8 that Utf8ToUtf16 reads back), so no code unit is ever lost on a round trip.
std::string Utf16ToUtf8(std::u16string_view text);

// UTF-8 (and the generalised form above) to UTF-16. A byte that starts no valid sequence
// becomes U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);

// ASCII-only case-insensitive equality; names of methods and page words are ASCII.
bool EqualsIgnoreAsciiCase(std::u16string_view a, std::u16string_view b);

// The text of a 64-bit signed integer in decimal.
std::u16string IntToText(int64_t value);

}  // namespace orv
