// The two global hot keys as the program keeps them: modifiers and virtual-key code of the
// toggle hot key, then of the insert hot key, as the platform's hot keys take them (modifiers
// in the stored bits of platform/shell_services.h).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace orv {

using THotKeys = std::array<uint32_t, 4>;

// Alt+Q toggles, Alt+1 inserts.
inline constexpr THotKeys kDefaultHotKeys = {1, 0x51, 1, 0x31};

// Updates the table from a hot-key text: only a text of exactly four comma-separated items
// changes it; each item is read leniently as an integer (a negative one wraps around) and a 0
// keeps its entry.
void UpdateHotKeys(THotKeys& table, std::u16string_view text);

}  // namespace orv
