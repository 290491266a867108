// The keyboard as insertion sees it: synthesised key events by virtual-key code and the state
// of the keys the user holds.
#pragma once

#include <cstdint>

namespace orv {

// Virtual-key codes of the keys the program synthesises or reads (the Win32 values, which are
// also the stored format of the hot keys).
namespace vk {
inline constexpr uint8_t kTab = 0x09;
inline constexpr uint8_t kControl = 0x11;
inline constexpr uint8_t kMenu = 0x12;  // Alt
inline constexpr uint8_t kEscape = 0x1B;
inline constexpr uint8_t kHome = 0x24;
inline constexpr uint8_t kLeft = 0x25;
inline constexpr uint8_t kRight = 0x27;
inline constexpr uint8_t kDown = 0x28;
inline constexpr uint8_t kI = 0x49;
inline constexpr uint8_t kR = 0x52;
inline constexpr uint8_t kV = 0x56;
inline constexpr uint8_t kScroll = 0x91;
}  // namespace vk

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // Sends a key-down or key-up event of the key into the system's input stream; it reaches
  // whatever window has the keyboard. A key this keyboard cannot produce is left out.
  virtual void KeyDown(uint8_t virtual_key) = 0;
  virtual void KeyUp(uint8_t virtual_key) = 0;
  // Whether the Scroll Lock indicator is on.
  virtual bool ScrollLockOn() = 0;
  // Whether any modifier key (Shift, Ctrl, Alt, Super, ...) is held down at this moment.
  virtual bool AnyModifierHeld() = 0;
};

}  // namespace orv
