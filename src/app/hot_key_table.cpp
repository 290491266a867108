/*
 * Turns a hot-key text into registrations with the desktop, one key at a time. Apply parses the
 * text into a copy of the table and passes that copy to ApplyOne for each id. ApplyOne alone
 * writes table_, and only once the host has granted the new pair; registered_ tells it and
 * ReleaseAll which ids are held.
 */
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

bool HotKeyRegistrations::Apply(std::u16string_view text) {
  THotKeys wanted = table_;
  UpdateHotKeys(wanted, text);
  // Both calls run before their results are combined, so a refused toggle key cannot short-circuit
  // past the insert key.
  bool toggle = ApplyOne(kToggleHotKeyId, wanted);
  bool insert = ApplyOne(kInsertHotKeyId, wanted);
  return toggle && insert;
}

bool HotKeyRegistrations::ApplyOne(int32_t id, const THotKeys& wanted) {
  const size_t slot = Slot(id);
  // Modifiers and key code are neighbours: the insert key has slot 1 and so entries 2 and 3.
  const size_t first = slot * 2;
  const uint32_t old_modifiers = table_[first];
  const uint32_t old_key = table_[first + 1];
  const bool was_registered = registered_[slot];
  if (was_registered) host_.Unregister(id);
  registered_[slot] = false;
  if (host_.Register(id, wanted[first], wanted[first + 1])) {
    table_[first] = wanted[first];
    table_[first + 1] = wanted[first + 1];
    registered_[slot] = true;
    return true;
  }
  // Refused: the key keeps the combination it had, registered again when it was, and also at
  // the start, when a stored combination no keyboard has would otherwise leave it dead.
  if (was_registered || old_modifiers != wanted[first] || old_key != wanted[first + 1]) {
    // This can be refused too; the slot then stays unregistered while table_ keeps the old pair.
    registered_[slot] = host_.Register(id, old_modifiers, old_key);
  }
  return false;
}

void HotKeyRegistrations::ReleaseAll() {
  for (int32_t id : {kToggleHotKeyId, kInsertHotKeyId}) {
    if (registered_[Slot(id)]) host_.Unregister(id);
    registered_[Slot(id)] = false;
  }
}

}  // namespace orv
