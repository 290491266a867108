// Taking comma- or semicolon-separated texts apart.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orv {

// The pieces between the separators (case-sensitive search). Empty inner pieces and an empty
// first piece stay; a trailing separator gives no empty last piece; the empty text gives no
// pieces; an empty separator never matches.
std::vector<std::u16string> SplitText(std::u16string_view text, std::u16string_view separator);

// Piece `index` of a split text; a missing one throws AutomationError (kUnexpected,
// "List index out of bounds (<index>)").
const std::u16string& ListItem(const std::vector<std::u16string>& items, size_t index);

}  // namespace orv
