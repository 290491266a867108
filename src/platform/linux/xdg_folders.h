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
  std::u16string ProgramFilePath() const override;
};

// $HOME, $XDG_DATA_HOME, $XDG_CONFIG_HOME and $XDG_CACHE_HOME with their defaults (UTF-8).
std::string HomeDir();
std::string XdgDataHome();
std::string XdgConfigHome();
std::string XdgCacheHome();

}  // namespace orv
