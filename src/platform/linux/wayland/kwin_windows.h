// Other programs' windows in a KDE Plasma Wayland session, X11 and native Wayland alike,
// through KWin's scripting interface: a short script lists the windows or activates one and
// sends its answer back to this program over the session bus.
#pragma once

#include <memory>

#include "platform/event_wait.h"
#include "platform/foreign_windows.h"

namespace orv {

// The ids of native Wayland windows carry this bit; X11 windows keep their X11 ids (the
// shell's own window among them), so the X11 facilities still apply to them.
inline constexpr WindowId kWaylandWindowBit = WindowId{1} << 62;

// Nothing when KWin's scripting interface is not on the session bus.
std::unique_ptr<ForeignWindows> CreateKWinForeignWindows(EventWait& wait);

}  // namespace orv
