// The top-level windows of other programs on the desktop: listing, the foreground window and
// bringing one to the front.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orv {

// A window system's id of a top-level window; 0 is none.
using WindowId = uint64_t;

struct ForeignWindow {
  WindowId id = 0;
  std::u16string title;
  // The two names of the window's class (on X11 the instance and class names of WM_CLASS).
  std::u16string instance_name;
  std::u16string class_name;
};

class ForeignWindows {
 public:
  virtual ~ForeignWindows() = default;
  // Every managed top-level window in stacking order, the topmost first.
  virtual std::vector<ForeignWindow> TopDown() = 0;
  // The window that has the keyboard's focus as the window manager reports it, or 0.
  virtual WindowId Foreground() = 0;
  // Shows the window maximised on the current desktop and makes it the foreground window;
  // returns once the window has the keyboard or a short bounded wait is over.
  virtual void MaximizeAndActivate(WindowId window) = 0;
  // Makes the window the foreground window as it is (not maximised), where the desktop lets
  // the program do that; returns once the window has the keyboard or a short wait is over.
  virtual void Activate(WindowId window) { (void)window; }
};

}  // namespace orv
