// The virtual-key codes that insertion synthesises and the hot keys store (the Win32 values)
// and the X keysyms they stand for.
#pragma once

#include <cstdint>

namespace orv {

// The keysym of a virtual-key code, 0 for a code with no key here. Letters map to their
// lower-case keysym (the key, not the character); modifiers to their left-hand keys.
uint32_t KeysymOfVirtualKey(uint32_t virtual_key);

}  // namespace orv
