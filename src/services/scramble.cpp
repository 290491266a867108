/*
 * Scrambling and its inverse add a 16-bit delta through one helper; the checksum stops at the same
 * first NUL.
 */
#include "services/scramble.h"

#ifndef ORVDESK_SCRAMBLE_OFFSET
#error "ORVDESK_SCRAMBLE_OFFSET must be set by the build"
#endif

namespace orv {

const uint16_t kScrambleOffset = ORVDESK_SCRAMBLE_OFFSET;

namespace {

std::u16string Shift(std::u16string_view text, uint16_t delta) {
  std::u16string out(text);
  for (char16_t& u : out) {
    // Tests the unit before shifting: one that becomes NUL here would end the inverse pass early,
    // leaving the rest shifted.
    if (u == 0) break;
    u = static_cast<char16_t>(static_cast<uint16_t>(u + delta));
  }
  return out;
}

}  // namespace

std::u16string ScrambleText(std::u16string_view text) { return Shift(text, kScrambleOffset); }

std::u16string UnscrambleText(std::u16string_view text) {
  // With offset 3, 65 is stored as 68, and 68 + 65533 wraps back to 65.
  return Shift(text, static_cast<uint16_t>(0x10000 - kScrambleOffset));
}

int32_t TextChecksum(std::u16string_view text) {
  uint32_t sum = 0;  // unsigned arithmetic wraps exactly like the signed sum should
  for (char16_t u : text) {
    if (u == 0) break;
    sum += u;
  }
  return static_cast<int32_t>(sum);
}

}  // namespace orv
