// The stored hot-key modifier bits (1 Alt, 2 Ctrl, 4 Shift, 8 Super) and the X modifier masks
// they stand for.
#pragma once

#include <cstdint>

namespace orv {

inline constexpr uint32_t kModAlt = 1;
inline constexpr uint32_t kModControl = 2;
inline constexpr uint32_t kModShift = 4;
inline constexpr uint32_t kModWin = 8;

// The X mask (ShiftMask, ControlMask, Mod1Mask for Alt, Mod4Mask for Super) of stored bits;
// bits outside the four are dropped.
uint32_t XModifiersForHotKey(uint32_t modifiers);

// The X masks a hot key is grabbed with on top of its own: every combination of the lock
// masks given (0 for a lock that is no modifier), the plain form first, without duplicates.
uint32_t LockVariants(uint32_t caps, uint32_t num, uint32_t scroll, uint32_t out[8]);

}  // namespace orv
