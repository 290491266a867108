/*
 * Tests each stored modifier bit on its own to build an X mask, and lists the distinct unions of
 * three lock masks.
 */
#include "platform/linux/keys/hot_key_modifiers.h"

namespace orv {

uint32_t XModifiersForHotKey(uint32_t modifiers) {
  uint32_t x = 0;
  if (modifiers & kModShift) x |= 0x01;    // ShiftMask
  if (modifiers & kModControl) x |= 0x04;  // ControlMask
  if (modifiers & kModAlt) x |= 0x08;      // Mod1Mask
  if (modifiers & kModWin) x |= 0x40;      // Mod4Mask
  return x;
}

uint32_t LockVariants(uint32_t caps, uint32_t num, uint32_t scroll, uint32_t out[8]) {
  const uint32_t locks[3] = {caps, num, scroll};
  uint32_t count = 0;
  for (uint32_t combo = 0; combo < 8; ++combo) {
    uint32_t mask = 0;
    for (int i = 0; i < 3; ++i) {
      if (combo & (1u << i)) mask |= locks[i];
    }
    bool seen = false;
    // A zero or repeated lock mask yields masks already listed: locks 2, 16 and 0 give 0, 2, 16
    // and 18.
    for (uint32_t k = 0; k < count; ++k) seen = seen || out[k] == mask;
    if (!seen) out[count++] = mask;
  }
  return count;
}

}  // namespace orv
