// The window state record and the four window modes: each mode keeps its own geometry, the
// window's moves and resizes write the current mode's geometry back, and the mode commands
// switch between them.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop.h"

namespace orv {

// Window modes as `TOffset::Mode` holds them.
enum class TWindowMode : uint8_t { normal = 0, max = 1, small = 2, min = 3 };

// The window state record; it exists while the shell is configured.
struct TOffset {
  int32_t NormalWidth = 0;
  int32_t NormalHeight = 0;
  int32_t NormalLeft = 0;
  int32_t NormalTop = 0;
  int32_t MinWidth = 0;
  int32_t MinHeight = 0;
  int32_t MinLeft = 0;
  int32_t MinTop = 0;
  int32_t SmallWidth = 0;
  int32_t SmallHeight = 0;
  int32_t SmallLeft = 0;
  int32_t SmallTop = 0;
  int32_t FrameWidth = 0;
  int32_t CornerSize = 0;
  TWindowMode Mode = TWindowMode::normal;
  bool Unpinned = false;
  bool RestoreSmall = false;
};

// The window commands, in their numbered order.
enum class TOrvForm : uint8_t {
  move,
  refresh,
  quit,
  focus,
  max,
  normal,
  small,
  min,
  pin,
  unpin,
  hook,
  unhook,
  run,
  unrun,
  isrun,
  resize,
  unresize,
  default_,
  CtrlC,
  version,
  clear,
  notify,
  mark,
  del
};
// The command of that name, compared without regard to case; nothing for another name.
std::optional<TOrvForm> FormCommandByName(std::u16string_view name);

// The setting names of OrvSet.
enum class TOrvSet : uint8_t { target, mode, field, bounds, hotKey };
std::optional<TOrvSet> SetNameByName(std::u16string_view name);

// The stored geometry of a mode (max has none of its own: the normal geometry is returned).
WindowBounds ModeBounds(const TOffset& offset, TWindowMode mode);

// Puts the min window 200 pixels left of the primary monitor's right edge at its top unless
// its stored place lies wholly on that monitor.
void ApplyMinScreenTest(TOffset& offset, const ScreenSize& screen);

// The move and resize handling: the current mode's geometry becomes the window's; in max mode
// nothing is recorded, in min mode only the position.
void RecordGeometry(TOffset& offset, const WindowBounds& bounds);

// Reads "left,top,width,height" items strictly; throws AutomationError for a missing item or
// an item that is no integer.
WindowBounds ReadBoundsItems(const std::vector<std::u16string>& items);

// What a geometry the page asks for becomes, as window managers keep windows: at least
// kMinWindowWidth x kMinWindowHeight, no larger than the work area of the monitor it lies on
// most (the primary's leaves the panels out), and with at least kKeptOnScreen pixels of it on
// that area across and down, so the user can still see and reach it.
inline constexpr int32_t kMinWindowWidth = 100;
inline constexpr int32_t kMinWindowHeight = 50;
inline constexpr int32_t kKeptOnScreen = 50;
WindowBounds FitOnMonitors(const WindowBounds& wanted, const ScreenSize& screen);

// The window's geometry as the page reads it: "left,top,width,height".
std::u16string BoundsText(const WindowBounds& bounds);

// The window modes of the main window, and the commands that change them.
class WindowModes {
 public:
  explicit WindowModes(ShellWindow& window);

  // The record; nothing before the configuration and after close.
  std::optional<TOffset> Offset;

  // Takes the record, enters normal mode (unpinned, restoring to normal) and sets the normal
  // geometry.
  void Configure(const TOffset& record);

  // The mode commands; before the configuration they do nothing.
  void Max();
  void Normal();
  void Small();
  void Min();
  void Pin();
  void Unpin();
  // Leaves min mode to small or normal, as RestoreSmall says.
  void Restore();
  // The user's drag; afterwards the window is raised above the others again when pinned.
  void Move();
  void Resize();
  void Unresize();
  // Sets the window's geometry; through the move and resize handling it becomes the current
  // mode's.
  void SetBounds(const WindowBounds& bounds);

  // The window's configure notifications land here.
  void OnConfigure(const WindowBounds& bounds);

  // Runs `action` now, or, while a mode change waits for the window system (other events are
  // served meanwhile), once it has ended: hot keys and tray clicks never act on a half-made
  // change.
  void WhenSettled(std::function<void()> action);

 private:
  // Sets the new mode's geometry.
  void EnterMode(TWindowMode mode);
  // Runs a change of the window; what was deferred meanwhile runs after it.
  template <class Body>
  void Changing(Body&& body);
  void RunDeferred();

  ShellWindow& window_;
  bool applying_ = false;  // a mode change sets its own geometry; notifications wait
  int changing_ = 0;       // depth of the running changes
  std::vector<std::function<void()>> deferred_;
};

}  // namespace orv
