// Two keyboards behind one: in a Wayland session, synthesised X11 keys reach only X11 windows,
// so each key goes through the X11 keyboard while an X11 window is in front and through the
// desktop's own keyboard otherwise. A key is released where it was pressed. The key state
// (Scroll Lock, held modifiers) is read from the X11 keyboard.
#pragma once

#include <functional>
#include <map>

#include "platform/keyboard.h"

namespace orv {

class RoutedKeyboard final : public Keyboard {
 public:
  RoutedKeyboard(Keyboard& x11, Keyboard& desktop, std::function<bool()> x11_window_in_front)
      : x11_(x11), desktop_(desktop), x11_in_front_(std::move(x11_window_in_front)) {}

  void KeyDown(uint8_t virtual_key) override;
  void KeyUp(uint8_t virtual_key) override;
  bool ScrollLockOn() override { return x11_.ScrollLockOn(); }
  bool AnyModifierHeld() override { return x11_.AnyModifierHeld(); }

 private:
  Keyboard& x11_;
  Keyboard& desktop_;
  std::function<bool()> x11_in_front_;
  // The keyboard each key still held was pressed on.
  std::map<uint8_t, Keyboard*> held_;
};

}  // namespace orv
