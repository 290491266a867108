// A small X11 program that receives inserted text in the integration tests: it records every
// key event it gets and, on Ctrl+V, asks the CLIPBOARD owner for the text and records what it
// pastes, all in the order they happen. The record is a file of JSON strings, one a line,
// rewritten after every change: "down Tab", "up C-v", "paste a\tb", ...
//
//   insert_target --log FILE [--class C] [--instance I] [--title T] [--ask-again-ms N]
//                 [--paste-delay-ms N]
//   insert_target --read-clipboard      (prints the CLIPBOARD text and ends)
//
// With --ask-again-ms the clipboard is asked a second time N ms after each paste ("again ...").
// With --paste-delay-ms a paste asks for the text only N ms after its Ctrl+V, as a busy program
// gets to it late.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <sys/select.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::string Json(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

struct Target {
  Display* dpy = nullptr;
  Window win = 0;
  Atom clipboard = 0, utf8 = 0, prop = 0;
  std::string log_path;
  std::vector<std::optional<std::string>> entries;  // nothing: a paste still being answered
  struct Request {
    size_t entry;
    std::string prefix;
  };
  std::deque<Request> pending;
  std::deque<Clock::time_point> ask_again;
  int ask_again_ms = -1;
  struct Delayed {
    Clock::time_point when;
    size_t entry;
    Time time;
  };
  std::deque<Delayed> delayed_pastes;
  int paste_delay_ms = 0;

  void Write() {
    std::string tmp = log_path + ".tmp";
    {
      std::ofstream f(tmp, std::ios::trunc);
      for (const auto& e : entries) {
        if (!e) break;  // later events wait until the paste before them is known
        f << Json(*e) << "\n";
      }
    }
    std::rename(tmp.c_str(), log_path.c_str());
  }

  void Ask(const std::string& prefix, Time time) {
    entries.push_back(std::nullopt);
    Send(entries.size() - 1, prefix, time);
  }

  void Send(size_t entry, const std::string& prefix, Time time) {
    pending.push_back({entry, prefix});
    XConvertSelection(dpy, clipboard, utf8, prop, win, time);
    XFlush(dpy);
  }

  std::string ReadProperty() {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string text;
    if (XGetWindowProperty(dpy, win, prop, 0, 1 << 20, True, AnyPropertyType, &type, &format,
                           &count, &after, &data) == Success &&
        data != nullptr) {
      text.assign(reinterpret_cast<char*>(data), count);
      XFree(data);
    }
    return text;
  }
};

}  // namespace

int main(int argc, char** argv) {
  Target t;
  std::string klass = "OrvTarget", instance = "orvtarget", title = "Target Notes";
  bool read_clipboard = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--log")
      t.log_path = next();
    else if (a == "--class")
      klass = next();
    else if (a == "--instance")
      instance = next();
    else if (a == "--title")
      title = next();
    else if (a == "--ask-again-ms")
      t.ask_again_ms = std::stoi(next());
    else if (a == "--paste-delay-ms")
      t.paste_delay_ms = std::stoi(next());
    else if (a == "--read-clipboard")
      read_clipboard = true;
  }
  t.dpy = XOpenDisplay(nullptr);
  if (t.dpy == nullptr) return 2;
  Display* dpy = t.dpy;
  t.clipboard = XInternAtom(dpy, "CLIPBOARD", False);
  t.utf8 = XInternAtom(dpy, "UTF8_STRING", False);
  t.prop = XInternAtom(dpy, "ORV_TARGET_PASTE", False);
  t.win = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 400, 300, 0, 0, 0xFFFFFF);

  if (read_clipboard) {
    XConvertSelection(dpy, t.clipboard, t.utf8, t.prop, t.win, CurrentTime);
    XFlush(dpy);
    auto deadline = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < deadline) {
      while (XPending(dpy)) {
        XEvent e;
        XNextEvent(dpy, &e);
        if (e.type == SelectionNotify) {
          if (e.xselection.property == 0) return 1;
          std::string text = t.ReadProperty();
          std::fwrite(text.data(), 1, text.size(), stdout);
          return 0;
        }
      }
      usleep(10000);
    }
    return 1;
  }

  XClassHint hint{instance.data(), klass.data()};
  XSetClassHint(dpy, t.win, &hint);
  XStoreName(dpy, t.win, title.c_str());
  XChangeProperty(dpy, t.win, XInternAtom(dpy, "_NET_WM_NAME", False), t.utf8, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(title.data()),
                  static_cast<int>(title.size()));
  XWMHints wm_hints{};
  wm_hints.flags = InputHint;
  wm_hints.input = True;
  XSetWMHints(dpy, t.win, &wm_hints);
  XSelectInput(dpy, t.win, KeyPressMask | KeyReleaseMask | StructureNotifyMask);
  XMapWindow(dpy, t.win);
  XFlush(dpy);

  const int fd = ConnectionNumber(dpy);
  while (true) {
    while (XPending(dpy)) {
      XEvent e;
      XNextEvent(dpy, &e);
      if (e.type == MapNotify) {
        t.Write();  // an empty record: the window is there
      } else if (e.type == KeyPress || e.type == KeyRelease) {
        const KeySym sym = XLookupKeysym(&e.xkey, 0);
        const char* name = XKeysymToString(sym);
        std::string key = name != nullptr ? name : "?";
        const bool modifier = IsModifierKey(sym);
        std::string mods;
        if (!modifier && (e.xkey.state & ControlMask)) mods += "C-";
        if (!modifier && (e.xkey.state & Mod1Mask)) mods += "A-";
        if (!modifier && (e.xkey.state & ShiftMask)) mods += "S-";
        t.entries.push_back(std::string(e.type == KeyPress ? "down " : "up ") + mods + key);
        if (e.type == KeyPress && mods == "C-" && (sym == XK_v || sym == XK_V)) {
          if (t.paste_delay_ms > 0) {
            t.entries.push_back(std::nullopt);
            t.delayed_pastes.push_back({Clock::now() + std::chrono::milliseconds(t.paste_delay_ms),
                                        t.entries.size() - 1, e.xkey.time});
          } else {
            t.Ask("paste ", e.xkey.time);
          }
        }
        t.Write();
      } else if (e.type == SelectionNotify && !t.pending.empty()) {
        Target::Request r = t.pending.front();
        t.pending.pop_front();
        std::string text = e.xselection.property == 0 ? "(refused)" : t.ReadProperty();
        t.entries[r.entry] = r.prefix + text;
        if (r.prefix == "paste " && t.ask_again_ms >= 0) {
          t.ask_again.push_back(Clock::now() + std::chrono::milliseconds(t.ask_again_ms));
        }
        t.Write();
      }
    }
    timeval tv{0, 10000};
    fd_set fds;
    FD_ZERO(&fds);
    FD_SET(fd, &fds);
    select(fd + 1, &fds, nullptr, nullptr, &tv);
    while (!t.delayed_pastes.empty() && Clock::now() >= t.delayed_pastes.front().when) {
      const Target::Delayed d = t.delayed_pastes.front();
      t.delayed_pastes.pop_front();
      t.Send(d.entry, "paste ", d.time);
    }
    while (!t.ask_again.empty() && Clock::now() >= t.ask_again.front()) {
      t.ask_again.pop_front();
      t.Ask("again ", CurrentTime);
    }
  }
}
