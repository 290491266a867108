// The settings store: named text values under the key "Software\OrvDesk" of the user's hive,
// each stored with its checksum and scrambled. Plain functions; nothing is cached.
#pragma once

#include <string>
#include <string_view>

#include "platform/settings_hive.h"

namespace orv {

inline constexpr std::u16string_view kSettingsKey = u"Software\\OrvDesk";
inline constexpr std::u16string_view kChecksumSeparator = u"#-#-#";

// Stores the value; true when it was written. A value that holds a NUL unit, or a unit that
// scrambles to one, is not stored (false): the stored text would end there.
bool WriteSetting(SettingsHive& hive, std::u16string_view name, std::u16string_view value);

// The stored value, or the empty text when it is absent, altered, or fails its checksum.
// A value of another type than text throws AutomationError ("Invalid data type for '<name>'").
std::u16string ReadSetting(SettingsHive& hive, std::u16string_view name);

// True when the value was deleted or did not exist.
bool DeleteSetting(SettingsHive& hive, std::u16string_view name);

// Deletes the key with everything below it; false when there was no key.
bool ClearSettings(SettingsHive& hive);

}  // namespace orv
