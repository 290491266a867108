#include "platform/linux/input/x11_hot_keys.h"

#include <algorithm>
#include <utility>

#include "platform/linux/keys/hot_key_modifiers.h"
#include "platform/linux/keys/virtual_keys.h"

// X11 headers last: they define macros that clash with names above.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>

namespace orv {

namespace {

Display* XDisplay() {
  return GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
}
::Window Root() {
  return DefaultRootWindow(XDisplay());
}

// The modifier bit that carries the keysym in the current modifier mapping, 0 when none.
uint32_t MaskOf(Display* display, XModifierKeymap* map, KeySym sym) {
  KeyCode code = XKeysymToKeycode(display, sym);
  if (code == 0) return 0;
  for (int mod = 0; mod < 8; ++mod) {
    for (int k = 0; k < map->max_keypermod; ++k) {
      if (map->modifiermap[mod * map->max_keypermod + k] == code) return 1u << mod;
    }
  }
  return 0;
}

}  // namespace

X11HotKeys::X11HotKeys() {
  ReadLockMasks();
  gdk_window_add_filter(nullptr, Filter, this);
  keys_changed_ = g_signal_connect(gdk_keymap_get_for_display(gdk_display_get_default()),
                                   "keys-changed", G_CALLBACK(OnKeysChanged), this);
}

X11HotKeys::~X11HotKeys() {
  for (const auto& [id, grab] : grabs_) UngrabAll(grab);
  g_signal_handler_disconnect(gdk_keymap_get_for_display(gdk_display_get_default()), keys_changed_);
  gdk_window_remove_filter(nullptr, Filter, this);
}

void X11HotKeys::ReadLockMasks() {
  Display* display = XDisplay();
  XModifierKeymap* map = XGetModifierMapping(display);
  if (map == nullptr) return;
  caps_mask_ = LockMask;
  num_mask_ = MaskOf(display, map, XK_Num_Lock);
  scroll_mask_ = MaskOf(display, map, XK_Scroll_Lock);
  XFreeModifiermap(map);
}

bool X11HotKeys::GrabAll(Grab& grab) {
  Display* display = XDisplay();
  uint32_t keysym = KeysymOfVirtualKey(grab.virtual_key);
  grab.keycode = keysym != 0 ? XKeysymToKeycode(display, keysym) : 0;
  grab.x_modifiers = XModifiersForHotKey(grab.modifiers);
  grab.grabbed.clear();
  if (grab.keycode == 0) return false;
  uint32_t variants[8];
  uint32_t count = LockVariants(caps_mask_, num_mask_, scroll_mask_, variants);
  GdkDisplay* gdk_display = gdk_display_get_default();
  // Each grab on its own: a refused one (BadAccess, another client holds it) must be known
  // before the next.
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t mask = grab.x_modifiers | variants[i];
    gdk_x11_display_error_trap_push(gdk_display);
    XGrabKey(display, grab.keycode, mask, Root(), False, GrabModeAsync, GrabModeAsync);
    XSync(display, False);
    if (gdk_x11_display_error_trap_pop(gdk_display) != 0) {
      UngrabAll(grab);
      grab.grabbed.clear();
      grab.keycode = 0;
      return false;
    }
    grab.grabbed.push_back(mask);
  }
  return true;
}

void X11HotKeys::UngrabAll(const Grab& grab, const Grab* kept) {
  if (grab.keycode == 0) return;
  Display* display = XDisplay();
  GdkDisplay* gdk_display = gdk_display_get_default();
  gdk_x11_display_error_trap_push(gdk_display);
  for (uint32_t mask : grab.grabbed) {
    if (kept != nullptr && kept->keycode == grab.keycode &&
        std::find(kept->grabbed.begin(), kept->grabbed.end(), mask) != kept->grabbed.end()) {
      continue;
    }
    XUngrabKey(display, grab.keycode, mask, Root());
  }
  XSync(display, False);
  gdk_x11_display_error_trap_pop_ignored(gdk_display);
}

bool X11HotKeys::Register(int32_t id, uint32_t modifiers, uint32_t virtual_key) {
  Grab grab{.modifiers = modifiers, .virtual_key = virtual_key};
  if (!GrabAll(grab)) return false;
  grabs_[id] = grab;
  return true;
}

bool X11HotKeys::Unregister(int32_t id) {
  auto it = grabs_.find(id);
  if (it == grabs_.end()) return false;
  UngrabAll(it->second);
  grabs_.erase(it);
  return true;
}

void X11HotKeys::OnKeysChanged(GdkKeymap*, gpointer data) {
  // The new grabs are taken before the old ones are released, and a grab the change does not
  // touch is never released: a hot key pressed while the mapping changes (a program that
  // remaps a spare key to type a character does) still reaches the shell.
  auto* self = static_cast<X11HotKeys*>(data);
  self->ReadLockMasks();
  for (auto& [id, grab] : self->grabs_) {
    Grab fresh{.modifiers = grab.modifiers, .virtual_key = grab.virtual_key};
    self->GrabAll(fresh);
    UngrabAll(grab, &fresh);
    grab = std::move(fresh);
  }
}

GdkFilterReturn X11HotKeys::Filter(GdkXEvent* xevent, GdkEvent*, gpointer data) {
  auto* self = static_cast<X11HotKeys*>(data);
  auto* event = static_cast<XEvent*>(xevent);
  if (event->type != KeyPress || event->xkey.window != Root()) return GDK_FILTER_CONTINUE;
  uint32_t state = event->xkey.state & ~(self->caps_mask_ | self->num_mask_ | self->scroll_mask_);
  // Every id holding the combination: collected first, as the handler may register anew.
  std::vector<int32_t> pressed;
  for (const auto& [id, grab] : self->grabs_) {
    if (grab.keycode == static_cast<int>(event->xkey.keycode) &&
        (state & 0xFF) == grab.x_modifiers) {
      pressed.push_back(id);
    }
  }
  if (pressed.empty()) return GDK_FILTER_CONTINUE;
  for (int32_t id : pressed) {
    if (self->on_hot_key) self->on_hot_key(id);
  }
  return GDK_FILTER_REMOVE;
}

}  // namespace orv
