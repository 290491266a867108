#include "services/settings_store.h"

#include "services/integers.h"
#include "services/scramble.h"
#include "services/split_text.h"
#include "shared/automation_error.h"
#include "shared/utf16.h"

namespace orv {

bool WriteSetting(SettingsHive& hive, std::u16string_view name, std::u16string_view value) {
  std::u16string plain(value);
  plain += kChecksumSeparator;
  plain += IntToText(TextChecksum(value));
  std::u16string scrambled = ScrambleText(plain);
  // Stored text ends at its first NUL unit: a value that holds one, or holds a unit that
  // scrambles to one, could not be read back as given, and is not stored.
  if (scrambled.find(u'\0') != std::u16string::npos || value.find(u'\0') != value.npos) {
    return false;
  }
  // A failed key creation makes the write below fail; it is not tested on its own.
  hive.CreateKey(kSettingsKey);
  return hive.SetValue(kSettingsKey, name, HiveValue{HiveValueType::kString, std::move(scrambled)});
}

std::u16string ReadSetting(SettingsHive& hive, std::u16string_view name) {
  std::u16string r;
  if (auto value = hive.GetValue(kSettingsKey, name)) {
    if (value->type != HiveValueType::kString && value->type != HiveValueType::kExpandString) {
      throw AutomationError(kUnexpected, "Invalid data type for '" + Utf16ToUtf8(name) + "'");
    }
    std::u16string_view data = value->data;
    // String data ends at its first NUL unit.
    data = data.substr(0, data.find(u'\0'));
    r = UnscrambleText(data);
  }
  auto items = SplitText(r, kChecksumSeparator);
  if (items.size() != 2) return {};
  if (TextChecksum(items[0]) != ReadIntLenient(items[1])) return {};
  return std::move(items[0]);
}

bool DeleteSetting(SettingsHive& hive, std::u16string_view name) {
  if (!hive.ValueExists(kSettingsKey, name)) return true;
  return hive.DeleteValue(kSettingsKey, name);
}

bool ClearSettings(SettingsHive& hive) {
  hive.CreateKey(u"Software");
  if (!hive.KeyExists(kSettingsKey)) return false;
  return hive.DeleteKeyTree(kSettingsKey);
}

}  // namespace orv
