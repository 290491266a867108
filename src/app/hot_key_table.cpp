#include "app/hot_key_table.h"

#include <string>
#include <vector>

#include "services/integers.h"
#include "services/split_text.h"

namespace orv {

void UpdateHotKeys(THotKeys& table, std::u16string_view text) {
  std::vector<std::u16string> items = SplitText(text, u",");
  if (items.size() != table.size()) return;
  for (size_t i = 0; i < table.size(); ++i) {
    int32_t v = ReadIntLenient(items[i]);
    if (v != 0) table[i] = static_cast<uint32_t>(v);
  }
}

}  // namespace orv
