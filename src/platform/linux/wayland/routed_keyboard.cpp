/*
 * Picks a keyboard at a key's first press and keeps that choice in held_ until its release, even
 * if another window comes to the front.
 */
#include "platform/linux/wayland/routed_keyboard.h"

namespace orv {

void RoutedKeyboard::KeyDown(uint8_t virtual_key) {
  Keyboard* target = &desktop_;
  auto it = held_.find(virtual_key);
  if (it != held_.end()) {
    target = it->second;  // pressed again while held: stays where it is
  } else if (x11_in_front_()) {
    target = &x11_;
  }
  held_[virtual_key] = target;
  target->KeyDown(virtual_key);
}

void RoutedKeyboard::KeyUp(uint8_t virtual_key) {
  Keyboard* target = nullptr;
  auto it = held_.find(virtual_key);
  if (it != held_.end()) {
    target = it->second;
    held_.erase(it);
  } else {
    // No recorded press: the release goes where a press would go now.
    target = x11_in_front_() ? &x11_ : &desktop_;
  }
  target->KeyUp(virtual_key);
}

}  // namespace orv
