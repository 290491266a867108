/*
 * Turns a mode's name into its TOrvMode, ignoring ASCII case: "LINE" gives line, an unknown name
 * nothing.
 */
#include "office/insert_settings.h"

#include "shared/utf16.h"

namespace orv {

std::optional<TOrvMode> ModeByName(std::u16string_view name) {
  if (EqualsIgnoreAsciiCase(name, u"line")) return TOrvMode::line;
  if (EqualsIgnoreAsciiCase(name, u"point")) return TOrvMode::point;
  if (EqualsIgnoreAsciiCase(name, u"single")) return TOrvMode::single;
  return std::nullopt;
}

}  // namespace orv
