// The autostart entry as an XDG autostart file: $XDG_CONFIG_HOME/autostart/OrvDesk.desktop,
// whose Exec names the program file and its arguments, and TryExec the program file. The entry
// counts as present when the file exists and is not disabled (Hidden=true or
// X-GNOME-Autostart-enabled=false). Entries of earlier versions (Exec the program file alone,
// no TryExec) read the same.
#pragma once

#include <string>

#include "platform/shell_services.h"

namespace orv {

class XdgAutostartEntry final : public AutostartEntry {
 public:
  // The file the entry lives in; DefaultPath() for the user's own.
  explicit XdgAutostartEntry(std::string path) : path_(std::move(path)) {}
  static std::string DefaultPath();

  std::optional<std::u16string> Read() override;
  bool Write(std::u16string_view program) override;
  bool Remove() override;

 private:
  std::string path_;
};

// The Exec value of one argument (the program file, or one of its options), quoted as desktop
// entries want it: in double quotes with ", `, $ and \ escaped, and % doubled (before the key
// file's own escaping). Launchers that split the line as a shell would read it back too.
std::string QuoteExecArgument(const std::string& argument);
// The program file of an Exec value: its first argument, unquoted; nothing when it is empty
// or malformed.
std::optional<std::string> ExecProgram(const std::string& exec);

}  // namespace orv
