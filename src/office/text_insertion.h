// Laying text into another running program, the insertion target: finding its window,
// bringing it to the front and synthesising the keys and clipboard pastes of the three modes.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "office/insert_settings.h"
#include "platform/clipboard.h"
#include "platform/event_wait.h"
#include "platform/foreign_windows.h"
#include "platform/keyboard.h"
#include "shared/variant.h"

namespace orv {

// What insertion reaches the system through.
struct InsertionSystem {
  Keyboard& keyboard;
  Clipboard& clipboard;
  ForeignWindows& windows;
  EventWait& wait;
  // The shell's own top-level window (0 while it has none).
  std::function<WindowId()> shell_window;
};

class TextInsertion {
 public:
  // `settings` is read at every call, so changes made by the page apply at once.
  TextInsertion(const InsertSettings& settings, InsertionSystem system);

  // The handler of the page's OrvInsert: true when a target window was found (and the text
  // laid into it), false otherwise with no key sent and the clipboard untouched.
  Variant OrvInsertExternal(const std::u16string& Text);

  // Finds the target window from InsertTarget and brings it to the front unless it is already
  // the foreground window. Returns it, or 0 when there is none.
  WindowId ActivateInsertTarget();

  // The first window, from the shell's own window down the stacking order, whose title
  // contains `Text` (case-sensitive); 0 if none. Windows above the shell's are not looked at;
  // when the shell's window is not listed (hidden), the walk starts at the top.
  WindowId FindWindowByTitle(std::u16string_view Text);

  // The three modes.
  void InsertLine(const std::u16string& Text);
  void InsertPoint(const std::u16string& Text);
  void InsertSingle(const std::u16string& Text);

  // How long insertion waits at most for the user to let go of the modifier keys (a hot key's
  // Alt) before its first key event, and how often it looks.
  static constexpr int kModifierWaitMs = 1000;
  static constexpr int kModifierPollMs = 20;
  // How long a paste waits at most for the target to fetch the clipboard's text. A target just
  // brought to the front may first lay out and draw its newly maximised window: Calc on its
  // GTK 3 interface took 0.1 to 0.5 s for that on a quiet machine and 3 to 5 s on one loaded
  // far beyond its cores, and a paste that comes after the wait reads the text meant for the
  // next field.
  static constexpr int kPasteFetchWaitMs = 10000;

 private:
  WindowId FindWindowByClass(std::u16string_view name);
  void WaitForModifiersReleased();
  void Tap(uint8_t virtual_key);
  void TapTimes(uint8_t virtual_key, int times);
  void Paste();

  const InsertSettings& settings_;
  InsertionSystem sys_;
  bool inserting_ = false;
};

}  // namespace orv
