// Everything the program takes from the system, built once at start by the platform.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/automation.h"
#include "platform/clipboard.h"
#include "platform/event_wait.h"
#include "platform/file_dialogs.h"
#include "platform/folders.h"
#include "platform/foreign_windows.h"
#include "platform/http_transfer.h"
#include "platform/keyboard.h"
#include "platform/page_attempt.h"
#include "platform/page_host.h"
#include "platform/picture.h"
#include "platform/program_start.h"
#include "platform/settings_hive.h"
#include "platform/shell_services.h"

namespace orv {

// A window's left, top, width and height in screen pixels.
struct WindowBounds {
  int32_t left = 0;
  int32_t top = 0;
  int32_t width = 0;
  int32_t height = 0;
  friend bool operator==(const WindowBounds&, const WindowBounds&) = default;
};

// The primary monitor in desktop coordinates: its size and origin, and its work area (the
// part that panels leave free). `monitors` lists every monitor's rectangle.
struct ScreenSize {
  int32_t width = 0;
  int32_t height = 0;
  int32_t work_area_height = 0;
  int32_t left = 0;
  int32_t top = 0;
  int32_t work_area_top = 0;
  std::vector<WindowBounds> monitors;
};

// The main window as the program sees it: an undecorated top-level window whose geometry is
// that of the whole window in screen pixels.
class ShellWindow {
 public:
  virtual ~ShellWindow() = default;
  // Shows the window (a minimised one is restored). A window shown again comes back with the
  // geometry it was last given, wherever the window manager would place it.
  virtual void Show() = 0;
  // Closes the window; the program's main loop then ends.
  virtual void Close() = 0;
  // The window system's id of the top-level window (an X11 window id), 0 before it exists.
  virtual uint64_t NativeWindowId() const = 0;
  // Called when the window is about to close (by Close or by the user), before it goes.
  std::function<void()> on_closing;

  virtual void Hide() = 0;
  // Minimises the window: it stays on the task list (or dock), Show and Activate restore it.
  // Where the window manager does not minimise it within a short bound, the window is hidden
  // instead, and Show and Activate bring it back all the same.
  virtual void Minimize() = 0;
  virtual ScreenSize Screen() const = 0;
  virtual WindowBounds Bounds() const = 0;
  // Moves and resizes the window and returns once the window system has applied it (or a
  // short bound has passed).
  virtual void SetBounds(const WindowBounds& bounds) = 0;
  // Maximised (within the work area) or back to the normal state.
  virtual void SetMaximized(bool maximized) = 0;
  // Keeps the window above all others or not; either way the window is shown. The state
  // lasts: the window has it again whenever it comes back to the screen.
  virtual void SetKeepAbove(bool above) = 0;
  // Starts the window manager's move drag at the pointer and returns once the mouse button
  // has been released.
  virtual void BeginMoveDrag() = 0;
  // Brings the window to the front and gives it the keyboard; a hidden window stays hidden.
  virtual void Activate() = 0;
  // Whether the window is the active (foreground) window; never while hidden or minimised.
  virtual bool IsForeground() const = 0;
  // Whether a click into the window takes the activation and the keyboard.
  virtual void SetTakesFocusOnClick(bool takes) = 0;
  // A sizing border of the program's own on the undecorated window, and whether it is on.
  virtual void SetSizingBorder(bool on) = 0;
  virtual bool SizingBorder() const = 0;
  // The margin kept free between the window edge and its content.
  virtual void SetInnerBorder(int32_t pixels) = 0;
  // The page's frame (an inset of the page on every side, 0 for none) and the rounded corners
  // (the corner ellipse's size; 0 or less for square corners), kept on every resize.
  virtual void SetFrame(int32_t frame_width, int32_t corner_size) = 0;
  // The window's background colour as 0xBBGGRR (shows as the frame around the page).
  virtual void SetColor(uint32_t bgr) = 0;
  // The page in the window: reload it, copy its selection to the clipboard.
  virtual void ReloadPage() = 0;
  virtual void CopyPageSelection() = 0;

  // Called after every move or resize with the window's new geometry.
  std::function<void(const WindowBounds&)> on_configure;
  // Called once for every navigation of the main page with how it ended: the text of its
  // global `orv` when a page of a trusted origin has loaded, or why there is none (the page has
  // no such variable, is not trusted, or the load failed; the engine's own error page is then
  // not shown). May be reset from inside the call. A load that has not finished within
  // `attempt_timeout_ms` (a server that accepts and never answers, or stalls midway) is stopped
  // and counts as timed out.
  std::function<void(const PageAttempt&)> on_page_attempt;
  int attempt_timeout_ms = 20000;

  // The start panel over the page until the shell is configured: the picture (none when it
  // could not be decoded), a close button that closes the window, and the progress row.
  virtual void ShowStartPanel(const std::optional<RgbPicture>& picture) = 0;
  virtual void SetLoadProgress(const std::u16string& row) = 0;
  // Removes the panel for good; the page shows.
  virtual void RemoveStartPanel() = 0;
  // Called on every load-progress notification of the page's browser.
  std::function<void()> on_load_progress;

  // A borderless, screen-centred window of its own showing the picture file with its
  // transparency, until removed. False, and no window, when the file cannot be read or decoded.
  virtual bool ShowSplash(const std::u16string& file) = 0;
  virtual void RemoveSplash() = 0;

  // Shows a modal warning box with the text, a secondary text below it, and Retry and Cancel;
  // true when the user chose Retry. The texts are UTF-8.
  virtual bool AskRetry(const std::string& caption, const std::string& text,
                        const std::string& detail) = 0;
};

class Desktop {
 public:
  virtual ~Desktop() = default;
  virtual Folders& folders() = 0;
  virtual SettingsHive& hive() = 0;
  virtual HttpTransfer& http() = 0;
  virtual PageHost& page() = 0;
  virtual ShellWindow& window() = 0;
  virtual HotKeyHost& hot_keys() = 0;
  virtual TrayIcon& tray() = 0;
  virtual AutostartEntry& autostart() = 0;
  virtual WebData& web_data() = 0;
  // What text insertion into other programs uses.
  virtual Keyboard& keyboard() = 0;
  virtual Clipboard& clipboard() = 0;
  virtual ForeignWindows& foreign_windows() = 0;
  // The spreadsheet application's automation objects (started only when one is created).
  virtual AutomationServer& automation() = 0;
  virtual EventWait& event_wait() = 0;
  // The open and save dialogs, modal on window().
  virtual FileDialogs& file_dialogs() = 0;
  // Program start and opening documents, folders and URLs.
  virtual ProgramStart& program_start() = 0;
  // Runs the main loop until the window has closed.
  virtual void Run() = 0;
};

// Starts the window system (consuming its own command-line options) and builds the desktop.
// Nothing when there is no display.
std::unique_ptr<Desktop> CreateDesktop(int* argc, char*** argv);

}  // namespace orv
