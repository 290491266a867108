#include "app/autorun.h"

#include <cstdlib>
#include <optional>
#include <vector>

#include "shared/automation_error.h"
#include "platform/file_system.h"
#include "platform/program_file.h"
#include "shared/utf16.h"
#include "services/settings_store.h"
#include "services/split_text.h"

namespace orv {

namespace {

std::u16string UpperAscii(std::u16string_view text) {
  std::u16string up(text);
  for (char16_t& c : up) {
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  }
  return up;
}

// A number in the user's number format (blanks around it allowed), or nothing.
std::optional<double> ReadNumber(std::u16string_view text) {
  std::string s = Utf16ToUtf8(text);
  size_t b = s.find_first_not_of(' ');
  size_t e = s.find_last_not_of(' ');
  if (b == std::string::npos) return std::nullopt;
  s = s.substr(b, e - b + 1);
  // Only digits, signs, exponents and separators: no "inf", "nan" or hexadecimal floats.
  if (s.find_first_not_of("0123456789+-eE.,") != std::string::npos) return std::nullopt;
  char* end = nullptr;
  double d = std::strtod(s.c_str(), &end);
  if (end == s.c_str() || *end != '\0') return std::nullopt;
  return d;
}

}  // namespace

bool SetAutoRun(AutostartEntry& entry, std::u16string_view program) {
  return entry.Write(program);
}

bool ClearAutoRun(AutostartEntry& entry) {
  if (!entry.Read()) return true;
  return entry.Remove();
}

bool CheckAutoRun(AutostartEntry& entry, std::u16string_view program) {
  std::optional<std::u16string> named = entry.Read();
  if (!named) return false;
  if (UpperAscii(*named) == UpperAscii(program)) return true;
  return SetAutoRun(entry, program);
}

std::u16string ReadAutoRun(AutostartEntry& entry) {
  return entry.Read().value_or(u"");
}

bool ReadBoolFlag(std::u16string_view text) {
  if (std::optional<double> d = ReadNumber(text)) return *d != 0;
  if (EqualsIgnoreAsciiCase(text, u"True")) return true;
  if (EqualsIgnoreAsciiCase(text, u"False")) return false;
  throw AutomationError(kUnexpected, "'" + Utf16ToUtf8(text) + "' is not a valid boolean value");
}

void MarkProgram(SettingsHive& hive, AutostartEntry& entry, std::u16string_view program) {
  std::u16string flag = CheckAutoRun(entry, program) ? u"-1" : u"0";
  WriteSetting(hive, u"path", std::u16string(program) + u"," + flag);
}

void DeleteMarkedProgram(SettingsHive& hive, AutostartEntry& entry, std::u16string_view program) {
  std::u16string old = ReadSetting(hive, u"old");
  if (!old.empty()) {
    WriteSetting(hive, u"path", ReadAutoRun(entry) + u"," + old);
    DeleteSetting(hive, u"old");
  }
  std::u16string path = ReadSetting(hive, u"path");
  if (path.empty()) return;
  std::vector<std::u16string> items = SplitText(path, u",");
  if (items.empty()) return;
  // The running program's own file stays (as a running program file cannot be deleted where
  // this command comes from): this system would delete it, and the program would be gone from
  // the disk.
  if (IsRegularFile(items[0]) && !IsRunningProgramFile(items[0])) DeleteFile(items[0]);
  DeleteSetting(hive, u"path");
  if (items.size() >= 2) {
    if (ReadBoolFlag(items[1])) {
      SetAutoRun(entry, program);
    } else {
      ClearAutoRun(entry);
    }
  }
}

}  // namespace orv
