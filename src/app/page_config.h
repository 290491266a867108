// The page's configuration text (its global `orv`): the window geometry of the four modes,
// the frame, the colour and the corners.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "app/window_modes.h"
#include "platform/desktop.h"

namespace orv {

struct PageConfig {
  TOffset offset;      // geometry, frame and corners; Mode, Unpinned, RestoreSmall not set
  uint32_t color = 0;  // the window colour as 0xBBGGRR
};

// Reads items 0 to 8 (and 9 and 10 when there are more than ten) of a ";"-separated text.
// Places are in desktop coordinates on the primary monitor: centred on it, the min and small
// windows measured from its right edge, the small window centred in its work area.
// Throws AutomationError for a missing item, an item that is no integer or a colour that is no
// colour.
PageConfig ReadPageConfig(std::u16string_view text, const ScreenSize& screen);

// The colour of an item: an integer (decimal, or hexadecimal after "$"), low byte red, or a
// colour name such as "clWhite" (without regard to case); nothing for anything else.
std::optional<uint32_t> ReadColor(std::u16string_view text);

// Puts the stored geometry ("offset": ten comma-separated integers) into the record: every
// applied item above 0; items 6 and 7 (the normal size) never. Fewer than ten items: nothing.
// With `monitors` given, a mode's stored place whose window centre lies on none of them (a
// monitor that is gone) is not applied: that mode keeps the computed place.
void ApplyStoredGeometry(TOffset& offset, std::u16string_view stored,
                         const std::vector<WindowBounds>& monitors = {});

// The stored geometry of the record, as ApplyStoredGeometry reads it.
std::u16string StoredGeometryText(const TOffset& offset);

}  // namespace orv
