/*
 * Turns the page's words into commands, fits rectangles onto the monitors and switches the window
 * between its modes. The record in Offset remembers a rectangle for normal, small and min; mode
 * changes do nothing until Configure has filled it. A change runs inside Changing, sets the
 * window, then records the geometry the window reports. Moves that come from elsewhere reach the
 * same record through OnConfigure, which stays out while applying_ is set. Actions handed to
 * WhenSettled during a change wait until the outermost one ends.
 */
#include "app/window_modes.h"

#include <algorithm>
#include <array>
#include <string>

#include "services/integers.h"
#include "shared/automation_error.h"
#include "shared/utf16.h"

namespace orv {

namespace {

// FormCommandByName casts an index in this table to TOrvForm, so the names must stand in the order
// of the enumerators.
constexpr std::array<std::u16string_view, 24> kFormNames = {
    u"move",     u"refresh", u"quit",  u"focus",   u"max",   u"normal", u"small", u"min",
    u"pin",      u"unpin",   u"hook",  u"unhook",  u"run",   u"unrun",  u"isrun", u"resize",
    u"unresize", u"default", u"CtrlC", u"version", u"clear", u"notify", u"mark",  u"del"};

// Tied to the order of TOrvSet in the same way, through SetNameByName.
constexpr std::array<std::u16string_view, 5> kSetNames = {u"target", u"mode", u"field", u"bounds",
                                                          u"hotKey"};

// Marks the time a mode command sets its own geometry.
class Applying {
 public:
  // Keeps the former value rather than assuming false: when one guard lives inside another, the
  // flag stays set until the outer one ends.
  explicit Applying(bool& flag) : flag_(flag), old_(flag) { flag_ = true; }
  ~Applying() { flag_ = old_; }
  Applying(const Applying&) = delete;
  Applying& operator=(const Applying&) = delete;

 private:
  bool& flag_;
  bool old_;
};

}  // namespace

std::optional<TOrvForm> FormCommandByName(std::u16string_view name) {
  for (size_t i = 0; i < kFormNames.size(); ++i) {
    if (EqualsIgnoreAsciiCase(name, kFormNames[i])) return static_cast<TOrvForm>(i);
  }
  return std::nullopt;
}

std::optional<TOrvSet> SetNameByName(std::u16string_view name) {
  for (size_t i = 0; i < kSetNames.size(); ++i) {
    if (EqualsIgnoreAsciiCase(name, kSetNames[i])) return static_cast<TOrvSet>(i);
  }
  return std::nullopt;
}

// Max has no rectangle of its own and gets the normal one.
WindowBounds ModeBounds(const TOffset& o, TWindowMode mode) {
  switch (mode) {
    case TWindowMode::small:
      return {o.SmallLeft, o.SmallTop, o.SmallWidth, o.SmallHeight};
    case TWindowMode::min:
      return {o.MinLeft, o.MinTop, o.MinWidth, o.MinHeight};
    case TWindowMode::normal:
    case TWindowMode::max:
      break;
  }
  return {o.NormalLeft, o.NormalTop, o.NormalWidth, o.NormalHeight};
}

// Keeps the min rectangle if it lies wholly on the screen; otherwise moves it to the top, 200
// pixels left of the right edge, with its size unchanged. On a screen at 0 that is 1920 wide,
// MinLeft becomes 1720. The sums are 64-bit because stored positions may be near the int32_t
// limits.
void ApplyMinScreenTest(TOffset& o, const ScreenSize& screen) {
  bool on_screen = o.MinTop >= screen.top && o.MinLeft >= screen.left &&
                   int64_t{o.MinLeft} + o.MinWidth <= int64_t{screen.left} + screen.width &&
                   int64_t{o.MinTop} + o.MinHeight <= int64_t{screen.top} + screen.height;
  if (on_screen) return;
  o.MinLeft = static_cast<int32_t>(int64_t{screen.left} + screen.width - 200);
  o.MinTop = screen.top;
}

void RecordGeometry(TOffset& o, const WindowBounds& b) {
  switch (o.Mode) {
    case TWindowMode::normal:
      o.NormalLeft = b.left;
      o.NormalTop = b.top;
      o.NormalWidth = b.width;
      o.NormalHeight = b.height;
      break;
    case TWindowMode::small:
      o.SmallLeft = b.left;
      o.SmallTop = b.top;
      o.SmallWidth = b.width;
      o.SmallHeight = b.height;
      break;
    // Only the position is taken over; the min size stays as configured.
    case TWindowMode::min:
      o.MinLeft = b.left;
      o.MinTop = b.top;
      break;
    // Nothing is recorded, so the normal rectangle survives as the place to return to.
    case TWindowMode::max:
      break;
  }
}

WindowBounds ReadBoundsItems(const std::vector<std::u16string>& items) {
  if (items.size() < 4) {
    throw AutomationError(kUnexpected, "bounds needs four integers \"left,top,width,height\"; " +
                                           std::to_string(items.size()) + " given");
  }
  std::array<int32_t, 4> v{};
  // Items after the fourth are ignored.
  for (size_t i = 0; i < v.size(); ++i) {
    v[i] = ReadIntItem(items, i);
  }
  return {v[0], v[1], v[2], v[3]};
}

namespace {

// The work area of each monitor: the primary's leaves out the panels, the others are whole.
std::vector<WindowBounds> WorkAreas(const ScreenSize& screen) {
  WindowBounds primary{screen.left, screen.top, screen.width, screen.height};
  std::vector<WindowBounds> areas = screen.monitors;
  if (areas.empty()) areas.push_back(primary);
  for (WindowBounds& a : areas) {
    if (a == primary && screen.work_area_height > 0) {
      a.top = screen.work_area_top;
      a.height = screen.work_area_height;
    }
  }
  return areas;
}

// The length two spans share, or 0 when they are apart: 0 to 100 and 60 to 160 share 100 - 60 =
// 40.
int64_t Overlap(int64_t a, int64_t a_size, int64_t b, int64_t b_size) {
  return std::max<int64_t>(0, std::min(a + a_size, b + b_size) - std::max(a, b));
}

// The area that shares the most pixels with the window; with none, the one whose centre is
// nearest the window's.
const WindowBounds& BestArea(const std::vector<WindowBounds>& areas, const WindowBounds& b) {
  const WindowBounds* best = &areas.front();
  // Below any real overlap, so the first area is taken even if it shares nothing, and
  // best_distance then holds a true value for the later comparisons.
  int64_t best_shared = -1;
  int64_t best_distance = 0;
  for (const WindowBounds& a : areas) {
    int64_t shared =
        Overlap(b.left, b.width, a.left, a.width) * Overlap(b.top, b.height, a.top, a.height);
    // Twice the distance between the centres, which avoids halves; the division by 4 below undoes
    // the doubling after squaring.
    int64_t dx = (int64_t{b.left} * 2 + b.width) - (int64_t{a.left} * 2 + a.width);
    int64_t dy = (int64_t{b.top} * 2 + b.height) - (int64_t{a.top} * 2 + a.height);
    int64_t distance = dx * dx / 4 + dy * dy / 4;
    if (shared > best_shared || (shared == 0 && best_shared == 0 && distance < best_distance)) {
      best = &a;
      best_shared = shared;
      best_distance = distance;
    }
  }
  return *best;
}

// If the limits cross, low wins.
int32_t Clamp(int64_t v, int64_t low, int64_t high) {
  return static_cast<int32_t>(std::max(low, std::min(v, high)));
}

}  // namespace

WindowBounds FitOnMonitors(const WindowBounds& wanted, const ScreenSize& screen) {
  std::vector<WindowBounds> areas = WorkAreas(screen);
  WindowBounds b = wanted;
  // The size first, so that the area is chosen for the window as it will be.
  const WindowBounds& largest = *std::max_element(
      areas.begin(), areas.end(), [](const WindowBounds& x, const WindowBounds& y) {
        return int64_t{x.width} * x.height < int64_t{y.width} * y.height;
      });
  // The upper limit is raised to the minimum size, so a monitor smaller than that still gets a
  // window of the minimum size.
  b.width = Clamp(b.width, kMinWindowWidth, std::max(kMinWindowWidth, largest.width));
  b.height = Clamp(b.height, kMinWindowHeight, std::max(kMinWindowHeight, largest.height));
  const WindowBounds& area = BestArea(areas, b);
  // The chosen area may be smaller than the largest one, so the size is limited again.
  b.width = Clamp(b.width, kMinWindowWidth, std::max(kMinWindowWidth, area.width));
  b.height = Clamp(b.height, kMinWindowHeight, std::max(kMinWindowHeight, area.height));
  // The window may hang over an edge as long as kKeptOnScreen pixels stay inside: 400 wide on an
  // area from 0 to 1920, its left runs from kKeptOnScreen - 400 to 1920 - kKeptOnScreen.
  b.left = Clamp(b.left, int64_t{area.left} - b.width + kKeptOnScreen,
                 int64_t{area.left} + area.width - kKeptOnScreen);
  b.top = Clamp(b.top, int64_t{area.top} - b.height + kKeptOnScreen,
                int64_t{area.top} + area.height - kKeptOnScreen);
  return b;
}

// Writes the four numbers in the order ReadBoundsItems reads them.
std::u16string BoundsText(const WindowBounds& b) {
  return IntToText(b.left) + u"," + IntToText(b.top) + u"," + IntToText(b.width) + u"," +
         IntToText(b.height);
}

WindowModes::WindowModes(ShellWindow& window) : window_(window) {}

// Counts nested changes, as Configure calls SetBounds inside its own. The count also goes down
// when the body throws; otherwise deferred actions would wait for good.
template <class Body>
void WindowModes::Changing(Body&& body) {
  ++changing_;
  try {
    body();
  } catch (...) {
    --changing_;
    RunDeferred();
    throw;
  }
  --changing_;
  RunDeferred();
}

// Runs the action at once when no change is under way, otherwise queues it for RunDeferred.
void WindowModes::WhenSettled(std::function<void()> action) {
  if (changing_ > 0) {
    deferred_.push_back(std::move(action));
    return;
  }
  action();
}

void WindowModes::RunDeferred() {
  while (changing_ == 0 && !deferred_.empty()) {
    // Taken out of the queue before it runs: an action that makes a change enters RunDeferred
    // again and would otherwise find itself still queued.
    std::function<void()> action = std::move(deferred_.front());
    deferred_.erase(deferred_.begin());
    action();
  }
}

// Whatever state the record carries, the shell starts in normal mode and unpinned.
void WindowModes::Configure(const TOffset& record) {
  Changing([&] {
    Offset = record;
    Offset->Mode = TWindowMode::normal;
    Offset->Unpinned = true;
    Offset->RestoreSmall = false;
    SetBounds(ModeBounds(*Offset, TWindowMode::normal));
  });
}

void WindowModes::EnterMode(TWindowMode mode) {
  // The new mode's geometry as the record holds it now: leaving max first returns the window
  // to its place from before, which must not be taken for the new mode's geometry.
  if (mode == TWindowMode::min) ApplyMinScreenTest(*Offset, window_.Screen());
  WindowBounds target = ModeBounds(*Offset, mode);
  {
    Applying applying(applying_);
    // Set before the window is touched, so that code running during the calls below sees the new
    // mode.
    Offset->Mode = mode;
    window_.SetMaximized(false);
    window_.SetBounds(target);
  }
  // A page call served while the window system answered may have changed the mode again: the
  // window then has that mode's geometry, which is recorded for it.
  if (Offset) RecordGeometry(*Offset, window_.Bounds());
}

void WindowModes::Max() {
  if (!Offset || Offset->Mode == TWindowMode::max) return;
  Changing([&] {
    // The mode comes first: a notification of the maximized size then meets the max case of
    // RecordGeometry and cannot overwrite the normal rectangle.
    Offset->Mode = TWindowMode::max;
    window_.SetMaximized(true);
  });
}

void WindowModes::Normal() {
  if (!Offset || Offset->Mode == TWindowMode::normal) return;
  Changing([&] {
    Offset->RestoreSmall = false;
    EnterMode(TWindowMode::normal);
  });
}

void WindowModes::Small() {
  if (!Offset || Offset->Mode == TWindowMode::small) return;
  Changing([&] {
    Offset->RestoreSmall = true;
    EnterMode(TWindowMode::small);
  });
}

void WindowModes::Min() {
  if (!Offset || Offset->Mode == TWindowMode::min) return;
  Changing([&] { EnterMode(TWindowMode::min); });
}

void WindowModes::Pin() {
  if (!Offset || !Offset->Unpinned) return;
  Changing([&] {
    Offset->Unpinned = false;
    window_.SetKeepAbove(true);
  });
}

void WindowModes::Unpin() {
  if (!Offset || Offset->Unpinned) return;
  Changing([&] {
    Offset->Unpinned = true;
    window_.SetKeepAbove(false);
  });
}

// Small sets RestoreSmall, Normal clears it, and Min and Max leave it alone, so Small, Min,
// Restore ends in small again.
void WindowModes::Restore() {
  if (!Offset) return;
  if (Offset->RestoreSmall) {
    Small();
  } else {
    Normal();
  }
}

// applying_ is not set here, so notifications during the drag are recorded as the window's new
// place.
void WindowModes::Move() {
  Changing([&] {
    window_.BeginMoveDrag();
    if (Offset && !Offset->Unpinned) window_.SetKeepAbove(true);
  });
}

void WindowModes::Resize() {
  window_.SetSizingBorder(true);
  window_.SetInnerBorder(1);
}

void WindowModes::Unresize() {
  window_.SetSizingBorder(!window_.SizingBorder());
  window_.SetInnerBorder(0);
}

void WindowModes::SetBounds(const WindowBounds& bounds) {
  Changing([&] {
    {
      Applying applying(applying_);
      window_.SetBounds(bounds);
    }
    // Records what the window reports, which may differ from what was asked for.
    if (Offset) RecordGeometry(*Offset, window_.Bounds());
  });
}

// While applying_ is set, the command records the final geometry itself, and notifications on the
// way there are dropped.
void WindowModes::OnConfigure(const WindowBounds& bounds) {
  if (applying_ || !Offset) return;
  RecordGeometry(*Offset, bounds);
}

}  // namespace orv
