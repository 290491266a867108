// The autostart entry and the update housekeeping of the window commands run, unrun, isrun,
// mark and del.
#pragma once

#include <string>
#include <string_view>

#include "platform/settings_hive.h"
#include "platform/shell_services.h"

namespace orv {

// Turns autostart on for the program file; false when the entry cannot be written.
bool SetAutoRun(AutostartEntry& entry, std::u16string_view program);
// Turns autostart off; true also when there was no entry.
bool ClearAutoRun(AutostartEntry& entry);
// Whether autostart is on; an entry that names another file (compared in upper case) is
// pointed at this program file, and the result is then whether that worked.
bool CheckAutoRun(AutostartEntry& entry, std::u16string_view program);
// The program file the entry names, or the empty text.
std::u16string ReadAutoRun(AutostartEntry& entry);

// A flag text as a boolean: a number is true when it is not 0; "True" and "False" in any case.
// Anything else throws AutomationError "'<text>' is not a valid boolean value".
bool ReadBoolFlag(std::u16string_view text);

// Records the program file and its autostart state in "path" for a later del.
void MarkProgram(SettingsHive& hive, AutostartEntry& entry, std::u16string_view program);

// Deletes the file recorded in "path" (after taking "old" over) and carries its autostart
// state over to this program file.
void DeleteMarkedProgram(SettingsHive& hive, AutostartEntry& entry, std::u16string_view program);

}  // namespace orv
