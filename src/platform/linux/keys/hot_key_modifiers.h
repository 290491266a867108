// The X modifier masks that the stored hot-key modifier bits (platform/shell_services.h) stand
// for.
#pragma once

#include <cstdint>

#include "platform/shell_services.h"

namespace orv {

// The X mask (ShiftMask, ControlMask, Mod1Mask for Alt, Mod4Mask for Super) of stored bits;
// bits outside the four are dropped.
uint32_t XModifiersForHotKey(uint32_t modifiers);

// The X masks a hot key is grabbed with on top of its own: every combination of the lock
// masks given (0 for a lock that is no modifier), the plain form first, without duplicates.
uint32_t LockVariants(uint32_t caps, uint32_t num, uint32_t scroll, uint32_t out[8]);

}  // namespace orv
