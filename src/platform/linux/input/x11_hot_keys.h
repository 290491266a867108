// System-wide hot keys on X11: a key grab on the root window for each combination of the lock
// modifiers, grabbed again when a change of the keyboard mapping moves the key or the locks.
#pragma once

#include <gdk/gdk.h>

#include <cstdint>
#include <map>
#include <vector>

#include "platform/shell_services.h"

namespace orv {

class X11HotKeys final : public HotKeyHost {
 public:
  X11HotKeys();
  ~X11HotKeys() override;
  X11HotKeys(const X11HotKeys&) = delete;
  X11HotKeys& operator=(const X11HotKeys&) = delete;

  bool Register(int32_t id, uint32_t modifiers, uint32_t virtual_key) override;
  bool Unregister(int32_t id) override;

 private:
  struct Grab {
    uint32_t modifiers = 0;  // as stored
    uint32_t virtual_key = 0;
    int keycode = 0;  // 0 while the key has no code on this keyboard
    uint32_t x_modifiers = 0;
    std::vector<uint32_t> grabbed;  // the full modifier masks held for keycode
  };
  static GdkFilterReturn Filter(GdkXEvent* xevent, GdkEvent*, gpointer self);
  static void OnKeysChanged(GdkKeymap*, gpointer self);
  // Grabs the combination with every lock variant; false when any grab was refused (the
  // variants already taken are released again).
  bool GrabAll(Grab& grab);
  // Releases the masks of `grab` that `kept` (the same key grabbed anew) does not hold.
  static void UngrabAll(const Grab& grab, const Grab* kept = nullptr);
  void ReadLockMasks();

  std::map<int32_t, Grab> grabs_;
  uint32_t caps_mask_ = 0;
  uint32_t num_mask_ = 0;
  uint32_t scroll_mask_ = 0;
  gulong keys_changed_ = 0;
};

}  // namespace orv
