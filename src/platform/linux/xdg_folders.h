// Special folders on a Linux desktop: the XDG base and user folders, read from the environment
// and user-dirs.dirs on every call (nothing cached, so a changed environment is seen at once).
#pragma once

#include <optional>
#include <string>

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

// $HOME, $XDG_DATA_HOME, $XDG_CONFIG_HOME and $XDG_CACHE_HOME with their defaults (UTF-8).
std::string HomeDir();
std::string XdgDataHome();
std::string XdgConfigHome();
std::string XdgCacheHome();

}  // namespace orv
