// Everything the program takes from the system, built once at start by the platform.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/folders.h"
#include "platform/http_transfer.h"
#include "platform/page_host.h"
#include "platform/settings_hive.h"

namespace orv {

// The main window as the program sees it.
class ShellWindow {
 public:
  virtual ~ShellWindow() = default;
  virtual void Show() = 0;
  // Closes the window; the program's main loop then ends.
  virtual void Close() = 0;
  // The window system's id of the top-level window (an X11 window id), 0 before it exists.
  virtual uint64_t NativeWindowId() const = 0;
  // Called when the window is about to close (by Close or by the user), before it goes.
  std::function<void()> on_closing;
};

class Desktop {
 public:
  virtual ~Desktop() = default;
  virtual Folders& folders() = 0;
  virtual SettingsHive& hive() = 0;
  virtual HttpTransfer& http() = 0;
  virtual PageHost& page() = 0;
  virtual ShellWindow& window() = 0;
  // Runs the main loop until the window has closed.
  virtual void Run() = 0;
};

// Starts the window system (consuming its own command-line options) and builds the desktop.
// Nothing when there is no display.
std::unique_ptr<Desktop> CreateDesktop(int* argc, char*** argv);

}  // namespace orv
