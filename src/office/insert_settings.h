// What receives inserted text and how: held by the main window for the life of the process,
// changed by the page's settings and applied from the stored ones at configuration.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orv {

// How inserted text is laid into the target.
enum class TOrvMode : uint8_t { line = 0, point = 1, single = 2 };

// The mode named by the text (compared without regard to case), or nothing.
std::optional<TOrvMode> ModeByName(std::u16string_view name);

// Which window receives inserted text, and what kind of program it is.
struct TInsertTarget {
  std::u16string SearchKind = u"1";       // read leniently: 0 by title, 1 by class, else foreground
  std::u16string WindowName = u"XLMAIN";  // the class name or a piece of the title
  std::u16string AppKind = u"EXCEL";      // only "WPS" changes behaviour
};

struct InsertSettings {
  TInsertTarget InsertTarget;
  TOrvMode InsertMode = TOrvMode::line;
};

}  // namespace orv
