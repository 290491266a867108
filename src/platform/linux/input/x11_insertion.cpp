// XTest keys and EWMH windows for insertion (see x11_insertion.h).
#include "platform/linux/input/x11_insertion.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "platform/linux/keys/virtual_keys.h"
#include "platform/log.h"
#include "shared/utf16.h"

// After the project's headers: Xlib defines macros such as None, Bool and Status.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>

namespace orv {

namespace {

// GDK's connection to the X server, or nothing when GDK does not run on X11.
Display* GdkXDisplay() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return nullptr;
  return gdk_x11_display_get_xdisplay(display);
}

// Errors of requests about other programs' windows (which may go away at any moment) are
// expected and must not reach GDK's handler, which ends the program.
class ErrorTrap {
 public:
  ErrorTrap() : display_(gdk_display_get_default()) { gdk_x11_display_error_trap_push(display_); }
  ~ErrorTrap() { gdk_x11_display_error_trap_pop_ignored(display_); }
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;

 private:
  GdkDisplay* display_;
};

struct XFreeDeleter {
  void operator()(void* p) const {
    if (p != nullptr) XFree(p);
  }
};

class X11Keyboard final : public Keyboard {
 public:
  X11Keyboard() : dpy_(GdkXDisplay()) {
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    xtest_ = dpy_ != nullptr && XTestQueryExtension(dpy_, &event_base, &error_base, &major, &minor);
    if (dpy_ != nullptr) {
      int opcode = 0, xkb_major = XkbMajorVersion, xkb_minor = XkbMinorVersion;
      xkb_ = XkbQueryExtension(dpy_, &opcode, &event_base, &error_base, &xkb_major, &xkb_minor);
    }
  }

  void KeyDown(uint8_t virtual_key) override { Send(virtual_key, true); }
  void KeyUp(uint8_t virtual_key) override { Send(virtual_key, false); }

  bool ScrollLockOn() override {
    if (dpy_ == nullptr || !xkb_) return false;
    Bool on = False;
    const Atom name = XInternAtom(dpy_, "Scroll Lock", False);
    if (!XkbGetNamedIndicator(dpy_, name, nullptr, &on, nullptr, nullptr)) return false;
    return on != False;
  }

  bool AnyModifierHeld() override {
    if (dpy_ == nullptr) return false;
    char keys[32] = {};
    XQueryKeymap(dpy_, keys);
    XModifierKeymap* map = XGetModifierMapping(dpy_);
    if (map == nullptr) return false;
    bool held = false;
    for (int i = 0; i < 8 * map->max_keypermod && !held; ++i) {
      const KeyCode code = map->modifiermap[i];
      held = code != 0 && (keys[code / 8] & (1 << (code % 8))) != 0;
    }
    XFreeModifiermap(map);
    return held;
  }

 private:
  void Send(uint8_t virtual_key, bool down) {
    if (!xtest_) return;
    const KeySym sym = KeysymOfVirtualKey(virtual_key);
    const KeyCode code = sym == 0 ? 0 : XKeysymToKeycode(dpy_, sym);
    if (code == 0) return;
    // A release and a press of the same key at the same server time is how the X server
    // reports a key held down (autorepeat), and busy programs drop such repeats; the server
    // spaces a repeated tap by a few milliseconds so that each one counts.
    const unsigned long delay = down && code == last_released_ ? kRepeatSpacingMs : CurrentTime;
    last_released_ = down ? 0 : code;
    XTestFakeKeyEvent(dpy_, code, down ? True : False, delay);
    XFlush(dpy_);
  }

  static constexpr unsigned long kRepeatSpacingMs = 2;

  Display* dpy_;
  bool xtest_ = false;
  bool xkb_ = false;
  KeyCode last_released_ = 0;
};

class X11ForeignWindows final : public ForeignWindows {
 public:
  explicit X11ForeignWindows(EventWait& wait) : dpy_(GdkXDisplay()), wait_(wait) {}

  std::vector<ForeignWindow> TopDown() override {
    std::vector<ForeignWindow> result;
    if (dpy_ == nullptr) return result;
    ErrorTrap trap;
    std::vector<unsigned long> stacking = Cardinals(Root(), "_NET_CLIENT_LIST_STACKING");
    // The list runs from the bottom to the top.
    for (auto it = stacking.rbegin(); it != stacking.rend(); ++it) {
      const Window w = *it;
      ForeignWindow fw{.id = w, .title = Title(w)};
      XClassHint hint{};
      if (XGetClassHint(dpy_, w, &hint)) {
        if (hint.res_name != nullptr) fw.instance_name = Utf8ToUtf16(hint.res_name);
        if (hint.res_class != nullptr) fw.class_name = Utf8ToUtf16(hint.res_class);
        XFree(hint.res_name);
        XFree(hint.res_class);
      }
      result.push_back(std::move(fw));
    }
    return result;
  }

  WindowId Foreground() override {
    if (dpy_ == nullptr) return 0;
    ErrorTrap trap;
    std::vector<unsigned long> active = Cardinals(Root(), "_NET_ACTIVE_WINDOW");
    return active.empty() ? 0 : active[0];
  }

  void MaximizeAndActivate(WindowId id) override {
    if (dpy_ == nullptr) return;
    const Window w = static_cast<Window>(id);
    {
      ErrorTrap trap;
      // A window on another desktop comes to the current one.
      std::vector<unsigned long> current = Cardinals(Root(), "_NET_CURRENT_DESKTOP");
      std::vector<unsigned long> own = Cardinals(w, "_NET_WM_DESKTOP");
      if (!current.empty() && !own.empty() && own[0] != 0xFFFFFFFFul && own[0] != current[0]) {
        SendToRoot(w, "_NET_WM_DESKTOP", {current[0], 2});
      }
      SendToRoot(w, "_NET_WM_STATE",
                 {1 /* add */, Intern("_NET_WM_STATE_MAXIMIZED_VERT"),
                  Intern("_NET_WM_STATE_MAXIMIZED_HORZ"), 2 /* from a pager */});
      SendToRoot(w, "_NET_ACTIVE_WINDOW", {2 /* from a pager */, CurrentTime, 0});
      XFlush(dpy_);
    }
    // The window manager hands over the keyboard on its own schedule; keys sent before that
    // would reach the window that had it.
    int waited = 0;
    for (; waited < kActivationWaitMs && !HasKeyboard(w); waited += kActivationPollMs) {
      wait_.Wait(kActivationPollMs);
    }
    // The target itself learns of its activation (focus, the new size) only when it gets to
    // its events; a target that answers pings has read them once it answers.
    RoundTrip(w, std::min(kPingWaitMs, kActivationWaitMs - waited));
  }

 private:
  static constexpr int kActivationWaitMs = 1000;
  static constexpr int kActivationPollMs = 10;
  // Programs answer a ping within milliseconds when they are not busy. A window that lists the
  // protocol but lets a ping go unanswered (a hung program) costs this much once and is not
  // pinged again.
  static constexpr int kPingWaitMs = 500;

  struct DisplayCloser {
    void operator()(Display* d) const { XCloseDisplay(d); }
  };

  // Sends the window a _NET_WM_PING, when it lists that protocol, and waits at most
  // `max_milliseconds` for the answer, which its program sends once it has read the events
  // that came before the ping. The answer goes to the root window: it is received on a
  // connection of its own, so that GDK's event mask on the root window stays as it is (and
  // GDK ignores errors on connections it did not open). Toolkits send it with different
  // masks (GTK and LibreOffice's own with SubstructureNotify, Qt with StructureNotify, both
  // with SubstructureRedirect, which only the window manager may select), so both are
  // selected.
  void RoundTrip(Window w, int max_milliseconds) {
    if (max_milliseconds <= 0 || silent_.count(w) != 0 || !ListsProtocol(w, "_NET_WM_PING")) {
      return;
    }
    std::unique_ptr<Display, DisplayCloser> own(XOpenDisplay(DisplayString(dpy_)));
    if (!own) return;
    Display* d = own.get();
    const Atom protocols = XInternAtom(d, "WM_PROTOCOLS", False);
    const Atom ping = XInternAtom(d, "_NET_WM_PING", False);
    XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask | StructureNotifyMask);
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = protocols;
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(ping);
    e.xclient.data.l[1] = static_cast<long>(++ping_serial_);
    e.xclient.data.l[2] = static_cast<long>(w);
    XSendEvent(d, w, False, NoEventMask, &e);
    XFlush(d);
    for (int waited = 0; waited < max_milliseconds; waited += kActivationPollMs) {
      while (XPending(d) > 0) {
        XEvent reply{};
        XNextEvent(d, &reply);
        if (reply.type == ClientMessage && reply.xclient.message_type == protocols &&
            static_cast<Atom>(reply.xclient.data.l[0]) == ping &&
            static_cast<Window>(reply.xclient.data.l[2]) == w) {
          return;
        }
      }
      wait_.Wait(kActivationPollMs);
    }
    silent_.insert(w);
    char id[32];
    std::snprintf(id, sizeof id, "0x%lx", static_cast<unsigned long>(w));
    Log(LogLevel::kWarning, std::string("window ") + id + " did not answer a ping within " +
                                std::to_string(max_milliseconds) +
                                " ms; its keys no longer wait for one");
  }

  bool ListsProtocol(Window w, const char* name) {
    ErrorTrap trap;
    Atom* list = nullptr;
    int count = 0;
    if (!XGetWMProtocols(dpy_, w, &list, &count) || list == nullptr) return false;
    std::unique_ptr<Atom, XFreeDeleter> owned(list);
    const Atom wanted = Intern(name);
    return std::find(list, list + count, wanted) != list + count;
  }

  Window Root() const { return DefaultRootWindow(dpy_); }
  Atom Intern(const char* name) const { return XInternAtom(dpy_, name, False); }

  // A property of 32-bit items (windows, cardinals), empty when missing.
  std::vector<unsigned long> Cardinals(Window w, const char* name) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> items;
    if (XGetWindowProperty(dpy_, w, Intern(name), 0, 65536, False, AnyPropertyType, &type, &format,
                           &count, &after, &data) == Success &&
        data != nullptr && format == 32) {
      const unsigned long* values = reinterpret_cast<const unsigned long*>(data);
      items.assign(values, values + count);
    }
    std::unique_ptr<unsigned char, XFreeDeleter> owned(data);
    return items;
  }

  // _NET_WM_NAME (UTF-8), else WM_NAME in whatever encoding it has.
  std::u16string Title(Window w) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy_, w, Intern("_NET_WM_NAME"), 0, 65536, False, Intern("UTF8_STRING"),
                           &type, &format, &count, &after, &data) == Success &&
        data != nullptr && format == 8) {
      std::unique_ptr<unsigned char, XFreeDeleter> owned(data);
      return Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(data), count));
    }
    if (data != nullptr) XFree(data);
    XTextProperty prop{};
    if (!XGetWMName(dpy_, w, &prop) || prop.value == nullptr) return {};
    std::unique_ptr<unsigned char, XFreeDeleter> value(prop.value);
    char** list = nullptr;
    int n = 0;
    std::u16string title;
    if (Xutf8TextPropertyToTextList(dpy_, &prop, &list, &n) >= Success && list != nullptr) {
      if (n > 0 && list[0] != nullptr) title = Utf8ToUtf16(list[0]);
      XFreeStringList(list);
    }
    return title;
  }

  void SendToRoot(Window w, const char* message, std::initializer_list<unsigned long> data) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = Intern(message);
    e.xclient.format = 32;
    int i = 0;
    for (unsigned long d : data) e.xclient.data.l[i++] = static_cast<long>(d);
    XSendEvent(dpy_, Root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  }

  // Whether the window is the active one and the keyboard's focus is inside it.
  bool HasKeyboard(Window w) {
    if (Foreground() != w) return false;
    ErrorTrap trap;
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(dpy_, &focus, &revert);
    for (int depth = 0; focus != 0 && focus != PointerRoot && depth < 64; ++depth) {
      if (focus == w) return true;
      Window root = 0, parent = 0, *children = nullptr;
      unsigned int n = 0;
      if (!XQueryTree(dpy_, focus, &root, &parent, &children, &n)) return false;
      if (children != nullptr) XFree(children);
      if (parent == root) return false;
      focus = parent;
    }
    return false;
  }

  Display* dpy_;
  EventWait& wait_;
  unsigned long ping_serial_ = 0;
  std::set<Window> silent_;  // windows that did not answer a ping
};

}  // namespace

std::unique_ptr<Keyboard> CreateX11Keyboard() {
  return std::make_unique<X11Keyboard>();
}

std::unique_ptr<ForeignWindows> CreateX11ForeignWindows(EventWait& wait) {
  return std::make_unique<X11ForeignWindows>(wait);
}

}  // namespace orv
