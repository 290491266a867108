#include "office/text_insertion.h"

#include <deque>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "shared/utf16.h"

namespace orv {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Records every key event, clipboard write, wait and activation in one list, in the order
// they happen, as readable lines ("Tab down", "clip a\tb", "wait 150", "activate 7").
class RecordingSystem final : public Keyboard,
                              public Clipboard,
                              public ForeignWindows,
                              public EventWait {
 public:
  std::vector<std::string> events;
  std::vector<ForeignWindow> windows;  // topmost first
  WindowId foreground = 0;
  WindowId shell = 0;
  bool scroll_lock = false;
  // Answers of AnyModifierHeld in turn; false once used up.
  std::deque<bool> modifiers_held;
  std::function<void()> during_wait;

  InsertionSystem system() {
    return {*this, *this, *this, *this, [this] { return shell; }};
  }

  void KeyDown(uint8_t key) override { events.push_back(Name(key) + " down"); }
  void KeyUp(uint8_t key) override { events.push_back(Name(key) + " up"); }
  bool ScrollLockOn() override { return scroll_lock; }
  bool AnyModifierHeld() override {
    if (modifiers_held.empty()) return false;
    bool held = modifiers_held.front();
    modifiers_held.pop_front();
    return held;
  }
  void SetText(std::u16string_view text) override { events.push_back("clip " + Utf16ToUtf8(text)); }
  bool WaitUntilFetched(int max_ms) override {
    events.push_back("fetched? " + std::to_string(max_ms));
    return true;
  }
  std::vector<ForeignWindow> TopDown() override { return windows; }
  WindowId Foreground() override { return foreground; }
  void MaximizeAndActivate(WindowId window) override {
    events.push_back("activate " + std::to_string(window));
    foreground = window;
  }
  void Wait(int ms) override {
    events.push_back("wait " + std::to_string(ms));
    if (during_wait) during_wait();
  }

 private:
  static std::string Name(uint8_t key) {
    static const std::map<uint8_t, std::string> kNames = {
        {vk::kTab, "Tab"},     {vk::kControl, "Ctrl"}, {vk::kMenu, "Alt"},
        {vk::kEscape, "Esc"},  {vk::kHome, "Home"},    {vk::kLeft, "Left"},
        {vk::kRight, "Right"}, {vk::kDown, "Down"},    {vk::kI, "I"},
        {vk::kR, "R"},         {vk::kV, "V"},          {vk::kScroll, "Scroll"}};
    auto it = kNames.find(key);
    return it == kNames.end() ? "key" + std::to_string(key) : it->second;
  }
};

// Expands the notation of the worked sequences into single events: "Tab" is a tap, "Left*4"
// four taps, "^V" Ctrl+V and the wait for the target to fetch the text, "Alt down"/"Alt up" one
// event, "clip x" and "wait n" as they are. Steps are separated by "; ".
std::vector<std::string> Expand(const std::string& steps) {
  std::vector<std::string> out;
  if (steps.empty()) return out;
  size_t start = 0;
  while (true) {
    size_t end = steps.find("; ", start);
    std::string step = steps.substr(start, end == std::string::npos ? end : end - start);
    auto tap = [&out](const std::string& key) {
      out.push_back(key + " down");
      out.push_back(key + " up");
    };
    if (step.rfind("clip ", 0) == 0 || step.rfind("wait ", 0) == 0 ||
        step.rfind("activate ", 0) == 0 || step.ends_with(" down") || step.ends_with(" up")) {
      out.push_back(step);
    } else if (step == "^V") {
      out.push_back("Ctrl down");
      tap("V");
      out.push_back("Ctrl up");
      // The target has the text before the next key.
      out.push_back("fetched? " + std::to_string(TextInsertion::kPasteFetchWaitMs));
    } else if (size_t star = step.find('*'); star != std::string::npos) {
      for (int i = std::stoi(step.substr(star + 1)); i > 0; --i) tap(step.substr(0, star));
    } else {
      tap(step);
    }
    if (end == std::string::npos) break;
    start = end + 2;
  }
  return out;
}

class TextInsertionTest : public ::testing::Test {
 protected:
  TextInsertionTest() {
    // The target is found by class and is already in front: no activation in the records.
    settings.InsertTarget = {u"1", u"target", u"EXCEL"};
    sys.windows = {{.id = 7, .title = u"Book1", .instance_name = u"tgt", .class_name = u"Target"}};
    sys.foreground = 7;
  }
  Variant Insert(const std::u16string& text) { return insertion.OrvInsertExternal(text); }

  InsertSettings settings;
  RecordingSystem sys;
  TextInsertion insertion{settings, sys.system()};
};

struct Worked {
  std::u16string text;
  std::string events;
};

TEST_F(TextInsertionTest, PointModeLaysFieldsCellByCell) {
  settings.InsertMode = TOrvMode::point;
  const Worked cases[] = {
      {u"a", "clip a; ^V; wait 150; Tab; Left*1; Down"},
      {u"a,b,,c", "clip a\tb; ^V; wait 150; Right*2; Tab; clip c; ^V; wait 150; Tab; Left*4; Down"},
      {u"a,,,b",
       "clip a; ^V; wait 150; Right*1; Tab; Tab; clip b; ^V; wait 150; Tab; Left*4; Down"},
      {u",,a", "Tab; Tab; clip a; ^V; wait 150; Tab; Left*3; Down"},
      {u"a,,,,b",
       "clip a; ^V; wait 150; Right*1; Tab; Tab; Tab; clip b; ^V; wait 150; Tab; Left*5; Down"},
      {u"", "Down"},
  };
  for (const Worked& c : cases) {
    sys.events.clear();
    EXPECT_EQ(Insert(c.text), Variant(true));
    EXPECT_EQ(sys.events, Expand(c.events)) << Utf16ToUtf8(c.text);
  }
}

TEST_F(TextInsertionTest, PointModeOfTheOfficeSuitePastesTheWholeLineOnce) {
  settings.InsertMode = TOrvMode::point;
  settings.InsertTarget.AppKind = u"WPS";
  Insert(u"a,,b");
  EXPECT_EQ(sys.events, Expand("wait 200; Esc; clip a\t\tb; ^V; wait 150; Down"));

  // Only the exact kind chooses that form.
  settings.InsertTarget.AppKind = u"wps";
  sys.events.clear();
  Insert(u"a,,b");
  EXPECT_EQ(sys.events,
            Expand("clip a; ^V; wait 150; Right*1; Tab; clip b; ^V; wait 150; Tab; Left*3; Down"));
}

TEST_F(TextInsertionTest, LineModeInsertsARowAndPastesIntoIt) {
  settings.InsertMode = TOrvMode::line;
  const struct {
    std::u16string window_name;
    std::u16string app_kind;
    std::string events;
  } cases[] = {
      {u"target", u"EXCEL", "clip a\tb; Esc; Alt down; I; R; Alt up; Home; ^V; Down"},
      // The office suite needs time to open the row; only its name in WindowName says so.
      {u"WPS Office", u"EXCEL",
       "clip a\tb; Esc; Alt down; I; R; Alt up; wait 500; Home; ^V; wait 500; Down"},
      {u"target", u"WPS", "clip a\tb; Esc; Alt down; I; R; Alt up; Home; ^V; Down"},
  };
  for (const auto& c : cases) {
    settings.InsertTarget = {u"2", c.window_name, c.app_kind};  // the foreground window
    sys.events.clear();
    EXPECT_EQ(Insert(u"a,b"), Variant(true));
    EXPECT_EQ(sys.events, Expand(c.events)) << Utf16ToUtf8(c.window_name);
  }
}

TEST_F(TextInsertionTest, SingleModePastesTheTextUnchanged) {
  settings.InsertMode = TOrvMode::single;
  Insert(u"a,b");
  EXPECT_EQ(sys.events, Expand("clip a,b; ^V"));
}

TEST_F(TextInsertionTest, ScrollLockIsTurnedOffAroundTheKeysOnlyForTheSpreadsheetClass) {
  settings.InsertMode = TOrvMode::single;
  const struct {
    bool on;
    std::u16string window_name;
    std::string events;
  } cases[] = {
      {true, u"XLMAIN", "Scroll; clip x; ^V; Scroll"},
      {true, u"xlmain", "clip x; ^V"},
      {false, u"XLMAIN", "clip x; ^V"},
  };
  for (const auto& c : cases) {
    settings.InsertTarget.WindowName = c.window_name;
    sys.windows[0].class_name = u"XLMAIN";
    sys.scroll_lock = c.on;
    sys.events.clear();
    EXPECT_EQ(Insert(u"x"), Variant(true));
    EXPECT_EQ(sys.events, Expand(c.events)) << c.on << Utf16ToUtf8(c.window_name);
  }
}

TEST_F(TextInsertionTest, NoTargetMeansFalseAndNothingSent) {
  settings.InsertMode = TOrvMode::single;
  sys.scroll_lock = true;
  for (const char16_t* name : {u"XLMAIN", u" target", u""}) {
    settings.InsertTarget = {u"1", name, u"EXCEL"};
    EXPECT_EQ(Insert(u"a"), Variant(false));
  }
  settings.InsertTarget = {u"0", u"no such title", u"EXCEL"};
  EXPECT_EQ(Insert(u"a"), Variant(false));
  settings.InsertTarget = {u"5", u"target", u"EXCEL"};
  sys.foreground = 0;
  EXPECT_EQ(Insert(u"a"), Variant(false));
  EXPECT_THAT(sys.events, IsEmpty());
}

TEST_F(TextInsertionTest, FindsTheTargetByClassTitleOrForeground) {
  sys.shell = 3;
  sys.windows = {
      {.id = 1, .title = u"Sheet above", .instance_name = u"calc", .class_name = u"Calc"},
      {.id = 2, .title = u"", .instance_name = u"x", .class_name = u"X"},
      {.id = 3, .title = u"OrvDesk", .instance_name = u"orvdesk", .class_name = u"OrvDesk"},
      {.id = 4, .title = u"Notes", .instance_name = u"editor", .class_name = u"Editor"},
      {.id = 5, .title = u"Sheet below", .instance_name = u"calc", .class_name = u"Calc"},
  };
  sys.foreground = 4;
  const struct {
    std::u16string search_kind;
    std::u16string window_name;
    WindowId found;
  } cases[] = {
      {u"1", u"CALC", 1},       // class or instance name, any case; the topmost
      {u"1", u"editor", 4},     //
      {u"1", u"Sheet", 0},      // titles are not classes
      {u"0", u"Sheet", 5},      // the walk starts at the shell's window, going down
      {u"0", u"sheet", 0},      // titles compare with case
      {u"0", u"Desk", 3},       // the shell's own window is the first looked at
      {u"abc", u"Notes", 4},    // not a number: by title
      {u"", u"below", 5},       //
      {u"1x", u"editor", 4},    // the leading digits count
      {u"$1x", u"CALC", 1},     // hexadecimal after "$": 1, by class
      {u"0x1z", u"CALC", 1},    //
      {u"2", u"whatever", 4},   // the foreground window
      {u"-1", u"whatever", 4},  //
  };
  for (const auto& c : cases) {
    settings.InsertTarget = {c.search_kind, c.window_name, u"EXCEL"};
    sys.foreground = 4;
    EXPECT_EQ(insertion.ActivateInsertTarget(), c.found)
        << Utf16ToUtf8(c.search_kind) << " " << Utf16ToUtf8(c.window_name);
  }

  // The shell's window hidden (not listed): the walk starts at the top.
  sys.shell = 99;
  EXPECT_EQ(insertion.FindWindowByTitle(u"Sheet"), 1u);
  sys.shell = 0;
  EXPECT_EQ(insertion.FindWindowByTitle(u"Sheet"), 1u);
}

TEST_F(TextInsertionTest, OnlyATitleOf254UnitsIsSearched) {
  sys.windows = {{.id = 8, .title = std::u16string(250, u'x') + u"abcdefgh"}};
  EXPECT_EQ(insertion.FindWindowByTitle(u"abcd"), 8u);
  EXPECT_EQ(insertion.FindWindowByTitle(u"abcde"), 0u);
}

TEST_F(TextInsertionTest, ATargetNotInFrontIsMaximisedAndActivatedFirst) {
  settings.InsertMode = TOrvMode::single;
  sys.foreground = 4;
  EXPECT_EQ(Insert(u"a"), Variant(true));
  EXPECT_EQ(sys.events, Expand("activate 7; clip a; ^V"));

  // The foreground window as the target is never re-activated.
  settings.InsertTarget.SearchKind = u"2";
  sys.foreground = 4;
  sys.events.clear();
  EXPECT_EQ(Insert(u"a"), Variant(true));
  EXPECT_EQ(sys.events, Expand("clip a; ^V"));
}

TEST_F(TextInsertionTest, WaitsForHeldModifiersToBeReleasedButNotForever) {
  settings.InsertMode = TOrvMode::single;
  sys.modifiers_held = {true, true, false};
  Insert(u"a");
  EXPECT_EQ(sys.events, Expand("wait 20; wait 20; clip a; ^V"));

  sys.modifiers_held.assign(1000, true);
  sys.events.clear();
  Insert(u"a");
  std::vector<std::string> expected(TextInsertion::kModifierWaitMs / TextInsertion::kModifierPollMs,
                                    "wait 20");
  for (const std::string& e : Expand("clip a; ^V")) expected.push_back(e);
  EXPECT_EQ(sys.events, expected);
}

TEST_F(TextInsertionTest, AnInsertionStartedDuringAnotherOnesWaitIsRefused) {
  settings.InsertMode = TOrvMode::point;
  Variant nested;
  sys.during_wait = [&] {
    sys.during_wait = nullptr;
    nested = Insert(u"z");
  };
  EXPECT_EQ(Insert(u"a"), Variant(true));
  EXPECT_EQ(nested, Variant(false));
  EXPECT_EQ(sys.events, Expand("clip a; ^V; wait 150; Tab; Left*1; Down"));
  // Once the first has finished, the next one runs.
  sys.events.clear();
  EXPECT_EQ(Insert(u"b"), Variant(true));
  EXPECT_EQ(sys.events, Expand("clip b; ^V; wait 150; Tab; Left*1; Down"));
}

}  // namespace
}  // namespace orv
