/*
 * Cuts text into owned copies from left to right, and looks one up with a bounds check.
 */
#include "services/split_text.h"

#include "shared/automation_error.h"

namespace orv {

std::vector<std::u16string> SplitText(std::u16string_view text, std::u16string_view separator) {
  std::vector<std::u16string> items;
  if (!separator.empty()) {
    size_t p = 0;
    while ((p = text.find(separator)) != std::u16string_view::npos) {
      items.emplace_back(text.substr(0, p));
      text.remove_prefix(p + separator.size());
    }
  }
  // "a,,b" gives "a", "" and "b", but "a," only "a".
  if (!text.empty()) items.emplace_back(text);
  return items;
}

// The reference points into items and is valid only while that vector is unchanged.
const std::u16string& ListItem(const std::vector<std::u16string>& items, size_t index) {
  if (index >= items.size()) {
    throw AutomationError(kUnexpected, "List index out of bounds (" + std::to_string(index) + ")");
  }
  return items[index];
}

}  // namespace orv
