// Desktop shortcuts through the XDG desktop portal's GlobalShortcuts interface.
#pragma once

#include <memory>

#include "platform/global_shortcuts.h"
#include "platform/settings_hive.h"

namespace orv {

// Nothing when the session bus has no portal offering GlobalShortcuts. The keys asked for
// last are kept in `hive`.
std::unique_ptr<GlobalShortcuts> CreatePortalGlobalShortcuts(SettingsHive& hive);

}  // namespace orv
