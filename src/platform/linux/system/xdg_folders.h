// Special folders on a Linux desktop: the XDG base and user folders, read from the environment
// and user-dirs.dirs on every call (nothing cached, so a changed environment is seen at once).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/folders.h"

namespace orv {

class XdgFolders final : public Folders {
 public:
  std::optional<std::u16string> SpecialFolderPath(int32_t number) const override;
  // The installed path: once the package manager has replaced the running file, the system
  // names it "<path> (deleted)", and the program's path is <path>, where the new file is.
  std::u16string ProgramFilePath() const override;
};

// The path the system's link to the running file names, without the " (deleted)" the system
// appends once that file's name is gone (kept when a file of the whole name exists).
std::string InstalledPath(std::string link);

// The user's base folders (UTF-8), the one place their rule is written: a variable counts only
// when it holds an absolute path, else the folder below the home folder.
// $HOME when absolute, else the account's home folder, else "/".
std::string HomeDir();
// $XDG_CONFIG_HOME, else $HOME/.config.
std::string XdgConfigHome();
// The system configuration folders of $XDG_CONFIG_DIRS (":"-separated, the most important
// first; relative entries ignored), else /etc/xdg.
std::vector<std::string> XdgConfigDirs();
// $XDG_DATA_HOME, else $HOME/.local/share.
std::string XdgDataHome();
// $XDG_CACHE_HOME, else $HOME/.cache.
std::string XdgCacheHome();
// $XDG_STATE_HOME, else $HOME/.local/state.
std::string XdgStateHome();
// $XDG_RUNTIME_DIR; empty when unset or not absolute (it has no default below the home folder:
// the caller picks its own replacement).
std::string XdgRuntimeDir();

}  // namespace orv
