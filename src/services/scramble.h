// The scrambling of stored settings and scrambled files, and the checksum of a setting.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orv {

// The fixed offset added to every code unit (a build option, ORVDESK_SCRAMBLE_OFFSET). Values
// and files written with one offset read back only with the same offset.
extern const uint16_t kScrambleOffset;

// Every code unit before the first NUL becomes (unit + offset) mod 65536; the rest is copied.
std::u16string ScrambleText(std::u16string_view text);
// The inverse of ScrambleText.
std::u16string UnscrambleText(std::u16string_view text);
// The sum of the code units before the first NUL, in a signed 32-bit integer that wraps.
int32_t TextChecksum(std::u16string_view text);

}  // namespace orv
