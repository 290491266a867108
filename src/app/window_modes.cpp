#include "app/window_modes.h"

#include <array>

#include "shared/utf16.h"
#include "services/integers.h"

namespace orv {

namespace {

constexpr std::array<std::u16string_view, 24> kFormNames = {
    u"move",     u"refresh", u"quit",  u"focus",   u"max",   u"normal", u"small", u"min",
    u"pin",      u"unpin",   u"hook",  u"unhook",  u"run",   u"unrun",  u"isrun", u"resize",
    u"unresize", u"default", u"CtrlC", u"version", u"clear", u"notify", u"mark",  u"del"};

constexpr std::array<std::u16string_view, 5> kSetNames = {u"target", u"mode", u"field", u"bounds",
                                                          u"hotKey"};

// Marks the time a mode command sets its own geometry.
class Applying {
 public:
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
    case TWindowMode::min:
      o.MinLeft = b.left;
      o.MinTop = b.top;
      break;
    case TWindowMode::max:
      break;
  }
}

WindowBounds ReadBoundsItems(const std::vector<std::u16string>& items) {
  std::array<int32_t, 4> v{};
  for (size_t i = 0; i < v.size(); ++i) {
    v[i] = ReadIntItem(items, i);
  }
  return {v[0], v[1], v[2], v[3]};
}

std::u16string BoundsText(const WindowBounds& b) {
  return IntToText(b.left) + u"," + IntToText(b.top) + u"," + IntToText(b.width) + u"," +
         IntToText(b.height);
}

WindowModes::WindowModes(ShellWindow& window) : window_(window) {}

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

void WindowModes::WhenSettled(std::function<void()> action) {
  if (changing_ > 0) {
    deferred_.push_back(std::move(action));
    return;
  }
  action();
}

void WindowModes::RunDeferred() {
  while (changing_ == 0 && !deferred_.empty()) {
    std::function<void()> action = std::move(deferred_.front());
    deferred_.erase(deferred_.begin());
    action();
  }
}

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

void WindowModes::Restore() {
  if (!Offset) return;
  if (Offset->RestoreSmall) {
    Small();
  } else {
    Normal();
  }
}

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
    if (Offset) RecordGeometry(*Offset, window_.Bounds());
  });
}

void WindowModes::OnConfigure(const WindowBounds& bounds) {
  if (applying_ || !Offset) return;
  RecordGeometry(*Offset, bounds);
}

}  // namespace orv
