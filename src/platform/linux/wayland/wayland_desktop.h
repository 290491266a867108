// What insertion needs in a Wayland session beyond the X11 facilities: the foreground window
// where only X11 windows can be seen, and a clipboard whose text reaches native Wayland
// programs.
#pragma once

#include <functional>
#include <string_view>

#include "platform/clipboard.h"
#include "platform/event_wait.h"
#include "platform/foreign_windows.h"

namespace orv {

// Stands for a native Wayland window in front that the program cannot name.
inline constexpr WindowId kUnnamedWaylandWindow = ~WindowId{0};

// The X11 windows of a Wayland session: when no X11 window is active, a native Wayland window
// is, and the foreground is kUnnamedWaylandWindow (so that insertion into the foreground
// window works); it cannot be listed or activated.
class WaylandForegroundWindows final : public ForeignWindows {
 public:
  explicit WaylandForegroundWindows(ForeignWindows& x11) : x11_(x11) {}
  std::vector<ForeignWindow> TopDown() override { return x11_.TopDown(); }
  WindowId Foreground() override {
    const WindowId id = x11_.Foreground();
    return id != 0 ? id : kUnnamedWaylandWindow;
  }
  void MaximizeAndActivate(WindowId window) override {
    if (window != kUnnamedWaylandWindow) x11_.MaximizeAndActivate(window);
  }
  void Activate(WindowId window) override {
    if (window != kUnnamedWaylandWindow) x11_.Activate(window);
  }

 private:
  ForeignWindows& x11_;
};

// A compositor hands the program's clipboard (an X11 selection) on to Wayland programs only
// when an X11 window is active at the moment it changes. While a native Wayland window is in
// front, the text is therefore set with the shell's own window briefly activated, and the
// window that was in front is activated again afterwards.
class CrossingClipboard final : public Clipboard {
 public:
  struct Parts {
    Clipboard& x11;
    ForeignWindows& windows;
    EventWait& wait;
    // Whether an X11 window is in front (cheap to ask, asked first).
    std::function<bool()> x11_window_in_front;
    // The shell's own (X11) window, 0 while it has none or it is hidden.
    std::function<WindowId()> shell_window;
    // Makes the shell's window the active one for this once (it may not take the focus on
    // a click), returning once it is or a short wait is over.
    std::function<void()> activate_shell;
  };
  explicit CrossingClipboard(Parts parts) : p_(std::move(parts)) {}

  void SetText(std::u16string_view text) override;
  // A text that crossed is fetched through the compositor, which asks for it only when the
  // Wayland program reads it: a busy program may take longer than an X11 one.
  bool WaitUntilFetched(int max_milliseconds) override {
    return p_.x11.WaitUntilFetched(
        crossed_ && max_milliseconds < kCrossedFetchMs ? kCrossedFetchMs : max_milliseconds);
  }

  // How long the compositor is given to take the new text while the shell's window is active.
  static constexpr int kSettleMs = 150;
  static constexpr int kCrossedFetchMs = 3000;

 private:
  Parts p_;
  bool crossed_ = false;
};

}  // namespace orv
