// Insertion's platform on the X11 desktop: XTest keys, the target's window through the
// window manager's EWMH properties, the CLIPBOARD selection served by GTK, and waits that keep
// the main loop running. All of them use GDK's connection to the X server; on a display that
// is not X11 they find no window and send nothing.
#pragma once

#include <memory>

#include "platform/clipboard.h"
#include "platform/event_wait.h"
#include "platform/foreign_windows.h"
#include "platform/keyboard.h"

namespace orv {

std::unique_ptr<Keyboard> CreateX11Keyboard();
// `wait` is used while waiting for the window manager to hand the target the keyboard.
std::unique_ptr<ForeignWindows> CreateX11ForeignWindows(EventWait& wait);
std::unique_ptr<Clipboard> CreateGtkClipboard();
std::unique_ptr<EventWait> CreateGtkEventWait();

}  // namespace orv
