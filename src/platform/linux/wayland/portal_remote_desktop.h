// Keys through the XDG desktop portal's RemoteDesktop keyboard: they reach whatever window
// has the keyboard in a Wayland session, native Wayland windows included.
#pragma once

#include <memory>

#include "platform/keyboard.h"
#include "platform/settings_hive.h"

namespace orv {

// Nothing when the session bus has no portal offering RemoteDesktop. The portal session is
// opened at the first key and kept until the program ends; where the portal can keep the
// user's grant for later starts, its token is kept in `hive`. The keyboard reads no state:
// ScrollLockOn and AnyModifierHeld are false.
std::unique_ptr<Keyboard> CreatePortalKeyboard(SettingsHive& hive);

}  // namespace orv
