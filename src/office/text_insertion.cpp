#include "office/text_insertion.h"

#include <algorithm>

#include "shared/utf16.h"
#include "services/integers.h"
#include "services/split_text.h"

namespace orv {

namespace {

// A title is read into a buffer of 255 units, the last one the terminator.
constexpr size_t kMaxTitleUnits = 254;

std::u16string CommasToTabs(std::u16string text) {
  std::replace(text.begin(), text.end(), u',', u'\t');
  return text;
}

}  // namespace

TextInsertion::TextInsertion(const InsertSettings& settings, InsertionSystem system)
    : settings_(settings), sys_(std::move(system)) {}

Variant TextInsertion::OrvInsertExternal(const std::u16string& Text) {
  // The waits below keep the program's events going, so a second insertion could start inside
  // one (a hot key, a page callback); its keys would be mixed into this one's.
  if (inserting_) return false;
  inserting_ = true;
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{inserting_};

  if (ActivateInsertTarget() == 0) return false;
  // Keys sent while the user still holds the hot key's Alt would reach the target combined
  // with it (Ctrl+Alt+V instead of Ctrl+V).
  WaitForModifiersReleased();
  const bool ScrollLockOff =
      sys_.keyboard.ScrollLockOn() && settings_.InsertTarget.WindowName == u"XLMAIN";
  if (ScrollLockOff) Tap(vk::kScroll);
  switch (settings_.InsertMode) {
    case TOrvMode::line:
      InsertLine(Text);
      break;
    case TOrvMode::point:
      InsertPoint(Text);
      break;
    case TOrvMode::single:
      InsertSingle(Text);
      break;
  }
  if (ScrollLockOff) Tap(vk::kScroll);
  return true;
}

WindowId TextInsertion::ActivateInsertTarget() {
  const TInsertTarget& target = settings_.InsertTarget;
  const int32_t n = ReadIntLenient(target.SearchKind);
  WindowId h = 0;
  if (n == 0) {
    h = FindWindowByTitle(target.WindowName);
  } else if (n == 1) {
    h = FindWindowByClass(target.WindowName);
  } else {
    h = sys_.windows.Foreground();
  }
  if (h != 0 && h != sys_.windows.Foreground()) sys_.windows.MaximizeAndActivate(h);
  return h;
}

WindowId TextInsertion::FindWindowByTitle(std::u16string_view Text) {
  const std::vector<ForeignWindow> windows = sys_.windows.TopDown();
  const WindowId shell = sys_.shell_window ? sys_.shell_window() : 0;
  auto it = std::find_if(windows.begin(), windows.end(),
                         [shell](const ForeignWindow& w) { return w.id == shell; });
  if (shell == 0 || it == windows.end()) it = windows.begin();
  for (; it != windows.end(); ++it) {
    std::u16string_view title = it->title;
    title = title.substr(0, kMaxTitleUnits);
    if (!title.empty() && title.find(Text) != std::u16string_view::npos) return it->id;
  }
  return 0;
}

WindowId TextInsertion::FindWindowByClass(std::u16string_view name) {
  if (name.empty()) return 0;
  for (const ForeignWindow& w : sys_.windows.TopDown()) {
    if (EqualsIgnoreAsciiCase(w.class_name, name) || EqualsIgnoreAsciiCase(w.instance_name, name))
      return w.id;
  }
  return 0;
}

void TextInsertion::WaitForModifiersReleased() {
  for (int waited = 0; waited < kModifierWaitMs && sys_.keyboard.AnyModifierHeld();
       waited += kModifierPollMs) {
    sys_.wait.Wait(kModifierPollMs);
  }
}

void TextInsertion::InsertLine(const std::u16string& Text) {
  const bool wps = settings_.InsertTarget.WindowName.find(u"WPS") != std::u16string::npos;
  sys_.clipboard.SetText(CommasToTabs(Text));
  Tap(vk::kEscape);
  sys_.keyboard.KeyDown(vk::kMenu);
  Tap(vk::kI);
  Tap(vk::kR);
  sys_.keyboard.KeyUp(vk::kMenu);
  if (wps) sys_.wait.Wait(500);
  Tap(vk::kHome);
  Paste();
  if (wps) sys_.wait.Wait(500);
  Tap(vk::kDown);
}

void TextInsertion::InsertPoint(const std::u16string& Text) {
  if (settings_.InsertTarget.AppKind == u"WPS") {
    sys_.wait.Wait(200);
    Tap(vk::kEscape);
    sys_.clipboard.SetText(CommasToTabs(Text));
    Paste();
    sys_.wait.Wait(150);
    Tap(vk::kDown);
    return;
  }
  // Field by field, so that empty fields leave the cells under them untouched; every Tab and
  // Right is counted and undone by a Left, so the cursor ends one row lower where it began.
  int moves = 0;
  const std::vector<std::u16string> items = SplitText(Text, u",,");
  const size_t N = items.size();
  for (size_t i = 0; i < N; ++i) {
    const std::u16string& item = items[i];
    if (item.empty()) {
      // An empty item moves on one cell here and, like every item, one more below.
      Tap(vk::kTab);
      ++moves;
    } else {
      std::u16string value = item;
      if (item.front() == u',') {
        Tap(vk::kTab);
        ++moves;
        value = item.substr(1);
      }
      sys_.clipboard.SetText(CommasToTabs(value));
      Paste();
      sys_.wait.Wait(150);
      if (i < N - 1) {
        const int k = static_cast<int>(SplitText(value, u",").size());
        TapTimes(vk::kRight, k);
        moves += k;
      }
    }
    Tap(vk::kTab);
    ++moves;
  }
  TapTimes(vk::kLeft, moves);
  Tap(vk::kDown);
}

void TextInsertion::InsertSingle(const std::u16string& Text) {
  sys_.clipboard.SetText(Text);
  Paste();
}

void TextInsertion::Tap(uint8_t virtual_key) {
  sys_.keyboard.KeyDown(virtual_key);
  sys_.keyboard.KeyUp(virtual_key);
}

void TextInsertion::TapTimes(uint8_t virtual_key, int times) {
  for (int i = 0; i < times; ++i) Tap(virtual_key);
}

void TextInsertion::Paste() {
  sys_.keyboard.KeyDown(vk::kControl);
  Tap(vk::kV);
  sys_.keyboard.KeyUp(vk::kControl);
  // The target fetches the text when it gets to the paste, which may be after the keys that
  // follow have been sent and after the clipboard would have been changed for the next field;
  // it must have the text before either happens.
  sys_.clipboard.WaitUntilFetched(kPasteFetchWaitMs);
}

}  // namespace orv
