// The window modes against a window that applies every change at once and records calls.
#include "app/window_modes.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/hot_key_table.h"
#include "app/page_config.h"
#include "shared/automation_error.h"
#include "test_doubles.h"

namespace orv {
namespace {

class FakeShellWindow final : public ShellWindow {
 public:
  ScreenSize screen{1280, 1024, 1000};
  WindowBounds bounds{1, 2, 3, 4};
  WindowBounds before_max{};
  bool maximized = false;
  bool above = false;
  bool sizing = false;
  int inner = -1;
  std::vector<std::string> calls;

  void Show() override {}
  void Close() override {}
  uint64_t NativeWindowId() const override { return 7; }
  void Hide() override {}
  void Minimize() override {}
  ScreenSize Screen() const override { return screen; }
  WindowBounds Bounds() const override { return bounds; }
  void SetBounds(const WindowBounds& b) override {
    // Other events are served while the window system answers.
    if (during_wait) {
      auto run = std::move(during_wait);
      during_wait = nullptr;
      run();
    }
    Configure(b);
  }
  std::function<void()> during_wait;
  void SetMaximized(bool m) override {
    if (m == maximized) return;
    maximized = m;
    if (m) {
      before_max = bounds;
      Configure({0, 0, screen.width, screen.work_area_height});
    } else {
      Configure(before_max);  // the window manager puts the window back first
    }
  }
  void SetKeepAbove(bool a) override {
    above = a;
    calls.push_back(a ? "above" : "not above");
  }
  void BeginMoveDrag() override {
    calls.push_back("drag");
    Configure({bounds.left + 50, bounds.top + 60, bounds.width, bounds.height});
  }
  void Activate() override {}
  bool IsForeground() const override { return false; }
  void SetTakesFocusOnClick(bool) override {}
  void SetSizingBorder(bool on) override { sizing = on; }
  bool SizingBorder() const override { return sizing; }
  void SetInnerBorder(int32_t p) override { inner = p; }
  void SetFrame(int32_t, int32_t) override {}
  void SetColor(uint32_t) override {}
  void ReloadPage() override {}
  void CopyPageSelection() override {}
  bool AskRetry(const std::string&, const std::string&, const std::string&) override {
    return false;
  }
  void ShowStartPanel(const std::optional<RgbPicture>&) override {}
  void SetLoadProgress(const std::u16string&) override {}
  void RemoveStartPanel() override {}
  bool ShowSplash(const std::u16string&) override { return false; }
  void RemoveSplash() override {}

  // The window system moves or resizes the window (the user, or a request).
  void Configure(const WindowBounds& b) {
    bounds = b;
    if (on_configure) on_configure(b);
  }
};

TOffset Record() {
  TOffset o;
  o.NormalLeft = 240;
  o.NormalTop = 262;
  o.NormalWidth = 800;
  o.NormalHeight = 500;
  o.MinLeft = 1020;
  o.MinTop = 10;
  o.MinWidth = 200;
  o.MinHeight = 100;
  o.SmallLeft = 980;
  o.SmallTop = 200;
  o.SmallWidth = 300;
  o.SmallHeight = 600;
  return o;
}

class WindowModesTest : public ::testing::Test {
 protected:
  WindowModesTest() {
    window.on_configure = [this](const WindowBounds& b) { modes.OnConfigure(b); };
  }
  FakeShellWindow window;
  WindowModes modes{window};
};

TEST_F(WindowModesTest, ConfigurationEntersNormalUnpinned) {
  modes.Configure(Record());
  EXPECT_EQ(window.bounds, (WindowBounds{240, 262, 800, 500}));
  EXPECT_EQ(modes.Offset->Mode, TWindowMode::normal);
  EXPECT_TRUE(modes.Offset->Unpinned);
  EXPECT_FALSE(modes.Offset->RestoreSmall);
}

TEST_F(WindowModesTest, ModeCommandsBeforeTheConfigurationDoNothing) {
  modes.Max();
  modes.Normal();
  modes.Small();
  modes.Min();
  modes.Pin();
  modes.Unpin();
  EXPECT_EQ(window.bounds, (WindowBounds{1, 2, 3, 4}));
  EXPECT_FALSE(window.maximized);
  EXPECT_TRUE(window.calls.empty());
  modes.Move();  // the drag runs, the topmost step does not
  EXPECT_EQ(window.calls, std::vector<std::string>{"drag"});
}

// The mode table: from every mode to every mode, the window ends with the new mode's stored
// geometry (max: maximised), and the other modes' geometry is unchanged.
TEST_F(WindowModesTest, EveryTransitionTakesTheNewModesGeometry) {
  const TWindowMode all[] = {TWindowMode::normal, TWindowMode::max, TWindowMode::small,
                             TWindowMode::min};
  auto enter = [this](TWindowMode m) {
    switch (m) {
      case TWindowMode::normal:
        modes.Normal();
        break;
      case TWindowMode::max:
        modes.Max();
        break;
      case TWindowMode::small:
        modes.Small();
        break;
      case TWindowMode::min:
        modes.Min();
        break;
    }
  };
  for (TWindowMode from : all) {
    for (TWindowMode to : all) {
      SCOPED_TRACE(static_cast<int>(from) * 10 + static_cast<int>(to));
      modes.Offset.reset();
      window.maximized = false;
      modes.Configure(Record());
      enter(from);
      enter(to);
      EXPECT_EQ(modes.Offset->Mode, to);
      EXPECT_EQ(window.maximized, to == TWindowMode::max);
      if (to != TWindowMode::max) {
        EXPECT_EQ(window.bounds, ModeBounds(Record(), to));
      }
      TOffset o = *modes.Offset;
      for (TWindowMode m : {TWindowMode::normal, TWindowMode::small, TWindowMode::min}) {
        EXPECT_EQ(ModeBounds(o, m), ModeBounds(Record(), m));
      }
    }
  }
}

TEST_F(WindowModesTest, MovesAndResizesAreRecordedForTheCurrentMode) {
  modes.Configure(Record());
  window.Configure({11, 12, 13, 14});
  EXPECT_EQ(ModeBounds(*modes.Offset, TWindowMode::normal), (WindowBounds{11, 12, 13, 14}));
  modes.Small();
  window.Configure({21, 22, 23, 24});
  EXPECT_EQ(ModeBounds(*modes.Offset, TWindowMode::small), (WindowBounds{21, 22, 23, 24}));
  modes.Min();
  window.Configure({31, 32, 33, 34});  // min records its place, never its size
  EXPECT_EQ(ModeBounds(*modes.Offset, TWindowMode::min), (WindowBounds{31, 32, 200, 100}));
  modes.Max();
  window.Configure({41, 42, 43, 44});  // max records nothing
  EXPECT_EQ(ModeBounds(*modes.Offset, TWindowMode::normal), (WindowBounds{11, 12, 13, 14}));
  EXPECT_EQ(ModeBounds(*modes.Offset, TWindowMode::small), (WindowBounds{21, 22, 23, 24}));
}

TEST_F(WindowModesTest, AHotKeyDuringAModeChangeActsAfterIt) {
  modes.Configure(Record());
  std::vector<std::string> order;
  // The toggle hot key arrives while normal -> small waits: it runs min once small is done.
  window.during_wait = [&] {
    order.push_back("key");
    modes.WhenSettled([&] {
      order.push_back("min");
      modes.Min();
    });
  };
  modes.Small();
  order.push_back("small returned");
  EXPECT_EQ(order, (std::vector<std::string>{"key", "min", "small returned"}));
  EXPECT_EQ(modes.Offset->Mode, TWindowMode::min);
  EXPECT_EQ(window.bounds, ModeBounds(Record(), TWindowMode::min));
  EXPECT_EQ(ModeBounds(*modes.Offset, TWindowMode::small),
            ModeBounds(Record(), TWindowMode::small));
  // Settled: a key acts at once.
  bool ran = false;
  modes.WhenSettled([&] { ran = true; });
  EXPECT_TRUE(ran);
}

TEST_F(WindowModesTest, AModeChangeNestedInAnotherLeavesTheInnerModesState) {
  modes.Configure(Record());
  // A page call served inside the wait switches to min: the outer normal must not record min's
  // place as its own.
  modes.Small();
  window.during_wait = [&] { modes.Min(); };
  modes.Normal();
  EXPECT_EQ(modes.Offset->Mode, TWindowMode::min);
  EXPECT_EQ(ModeBounds(*modes.Offset, TWindowMode::normal),
            ModeBounds(Record(), TWindowMode::normal));
}

TEST_F(WindowModesTest, TheMinScreenTestUsesThePrimaryMonitorWhereverItLies) {
  // A 1366x768 primary right of a 1920x1080 monitor.
  ScreenSize screen{1366, 768, 740, 1920, 0, 0, {{0, 0, 1920, 1080}, {1920, 0, 1366, 768}}};
  TOffset o = Record();
  o.MinLeft = 3086;  // 3086 + 200 = 3286: the right edge exactly
  o.MinTop = 0;
  ApplyMinScreenTest(o, screen);
  EXPECT_EQ(ModeBounds(o, TWindowMode::min), (WindowBounds{3086, 0, 200, 100}));
  o.MinLeft = 1000;  // on the other monitor: back to the primary's top right
  ApplyMinScreenTest(o, screen);
  EXPECT_EQ(ModeBounds(o, TWindowMode::min), (WindowBounds{3086, 0, 200, 100}));
  ScreenSize below{1280, 1024, 1000, 0, 1080, 1080, {}};
  o.MinTop = 10;
  ApplyMinScreenTest(o, below);
  EXPECT_EQ(ModeBounds(o, TWindowMode::min), (WindowBounds{1080, 1080, 200, 100}));
}

TEST_F(WindowModesTest, SmallTwiceDoesNothingEvenAfterAMove) {
  modes.Configure(Record());
  modes.Small();
  window.Configure({5, 6, 300, 600});
  modes.Small();
  EXPECT_EQ(window.bounds, (WindowBounds{5, 6, 300, 600}));
}

TEST_F(WindowModesTest, RestoreFollowsTheLastOfSmallAndNormal) {
  modes.Configure(Record());
  modes.Small();
  modes.Max();
  modes.Min();
  modes.Restore();
  EXPECT_EQ(modes.Offset->Mode, TWindowMode::small);
  modes.Normal();
  modes.Min();
  modes.Restore();
  EXPECT_EQ(modes.Offset->Mode, TWindowMode::normal);
}

TEST(MinScreenTest, KeepsAPlaceWhollyOnTheScreenAndMovesAnyOther) {
  struct Case {
    int32_t left, top;
    int32_t want_left, want_top;
  } cases[] = {
      {1080, 924, 1080, 924},                     // touches the right and bottom edges: stays
      {1081, 5, 1080, 0},                         // one pixel beyond the right edge
      {300, -1, 1080, 0},                         // one pixel above the screen
      {-1, 5, 1080, 0},       {5, 925, 1080, 0},  // one pixel below the screen
  };
  for (const Case& c : cases) {
    TOffset o = Record();
    o.MinLeft = c.left;
    o.MinTop = c.top;
    ApplyMinScreenTest(o, {1280, 1024, 1000});
    EXPECT_EQ(o.MinLeft, c.want_left) << c.left << "," << c.top;
    EXPECT_EQ(o.MinTop, c.want_top) << c.left << "," << c.top;
  }
}

TEST_F(WindowModesTest, PinRaisesOnceAndAMoveKeepsIt) {
  modes.Configure(Record());
  modes.Pin();
  modes.Pin();
  modes.Move();
  modes.Unpin();
  modes.Unpin();
  EXPECT_EQ(window.calls, (std::vector<std::string>{"above", "drag", "above", "not above"}));
  EXPECT_EQ(ModeBounds(*modes.Offset, TWindowMode::normal), (WindowBounds{290, 322, 800, 500}));
}

TEST_F(WindowModesTest, UnresizeFlipsTheSizingBorder) {
  modes.Unresize();
  EXPECT_TRUE(window.sizing);
  EXPECT_EQ(window.inner, 0);
  modes.Resize();
  EXPECT_TRUE(window.sizing);
  EXPECT_EQ(window.inner, 1);
  modes.Unresize();
  EXPECT_FALSE(window.sizing);
  EXPECT_EQ(window.inner, 0);
}

TEST_F(WindowModesTest, BoundsBecomeTheCurrentModesGeometry) {
  modes.Configure(Record());
  modes.SetBounds(ReadBoundsItems({u"10", u" 20", u"$12C", u"400"}));
  EXPECT_EQ(ModeBounds(*modes.Offset, TWindowMode::normal), (WindowBounds{10, 20, 300, 400}));
  EXPECT_EQ(BoundsText(window.Bounds()), u"10,20,300,400");
}

TEST(BoundsItemsTest, AMissingOrBadItemIsAnError) {
  EXPECT_THROW(ReadBoundsItems({u"1", u"2", u"3"}), AutomationError);
  EXPECT_THROW(ReadBoundsItems({u"1", u"2", u"3x", u"4"}), AutomationError);
  EXPECT_THROW(ReadBoundsItems({u"1", u"2", u"", u"4"}), AutomationError);
}

TEST(NamesTest, CommandAndSettingNamesIgnoreCase) {
  EXPECT_EQ(FormCommandByName(u"MAX"), TOrvForm::max);
  EXPECT_EQ(FormCommandByName(u"ctrlc"), TOrvForm::CtrlC);
  EXPECT_EQ(FormCommandByName(u"DEFAULT"), TOrvForm::default_);
  EXPECT_EQ(FormCommandByName(u"del"), TOrvForm::del);
  EXPECT_EQ(FormCommandByName(u"maximise"), std::nullopt);
  EXPECT_EQ(FormCommandByName(u""), std::nullopt);
  EXPECT_EQ(SetNameByName(u"HOTKEY"), TOrvSet::hotKey);
  EXPECT_EQ(SetNameByName(u"Bounds"), TOrvSet::bounds);
  EXPECT_EQ(SetNameByName(u"colour"), std::nullopt);
}

TEST(HotKeyTextTest, OnlyFourItemsChangeTheTableAndZeroKeepsAnEntry) {
  struct Case {
    const char16_t* text;
    THotKeys want;
  } cases[] = {
      {u"2,81,0,0", {2, 81, 1, 0x31}},       {u"2,81,1", kDefaultHotKeys},
      {u"2x,81,1,49", {2, 81, 1, 49}},       {u"", kDefaultHotKeys},
      {u"0x4,$51,abc,50", {4, 0x51, 1, 50}}, {u"1,2,3,4,5", kDefaultHotKeys},
  };
  for (const Case& c : cases) {
    THotKeys table = kDefaultHotKeys;
    UpdateHotKeys(table, c.text);
    EXPECT_EQ(table, c.want) << Utf16ToUtf8(c.text);
  }
}

TEST(FitOnMonitorsTest, AGeometryKeepsTheWindowUsableOnAMonitor) {
  // A 1280x1024 primary with a 24-pixel panel on top, and a 1920x1080 monitor to its right.
  ScreenSize screen{1280, 1024, 1000, 0, 0, 24, {{0, 0, 1280, 1024}, {1280, 0, 1920, 1080}}};
  struct Case {
    WindowBounds asked, want;
  } cases[] = {
      {{10, 30, 300, 400}, {10, 30, 300, 400}},          // whole on the primary: as asked
      {{1081, 5, 200, 100}, {1081, 5, 200, 100}},        // most of it is seen
      {{10, 30, 1, 1}, {10, 30, 100, 50}},               // too small to use
      {{0, 30, 32767, 400}, {0, 30, 1280, 400}},         // no wider than its monitor
      {{-295, 30, 300, 400}, {-250, 30, 300, 400}},      // 5 pixels on the screen
      {{100, 1019, 300, 400}, {100, 974, 300, 400}},     // 5 pixels above the bottom edge
      {{100, -395, 300, 400}, {100, -326, 300, 400}},    // hidden under the panel
      {{1500, 100, 300, 2000}, {1500, 100, 300, 1080}},  // on the second monitor
      {{5000, 5000, 300, 400}, {3150, 1030, 300, 400}},  // far away: the nearest monitor
  };
  for (const Case& c : cases) {
    WindowBounds b = FitOnMonitors(c.asked, screen);
    EXPECT_EQ(BoundsText(b), BoundsText(c.want)) << Utf16ToUtf8(BoundsText(c.asked));
  }
}

TEST(FitOnMonitorsTest, WithoutAMonitorListThePrimaryScreenCounts) {
  ScreenSize screen{1280, 1024, 1024};
  EXPECT_EQ(FitOnMonitors({2000, 10, 300, 400}, screen), (WindowBounds{1230, 10, 300, 400}));
}

TEST(BoundsItemsTest, AMissingItemIsNamedInThePagesTerms) {
  try {
    ReadBoundsItems({u"1", u"2", u"3"});
    FAIL();
  } catch (const AutomationError& e) {
    EXPECT_STREQ(e.what(), "bounds needs four integers \"left,top,width,height\"; 3 given");
  }
}

// A desktop that grants every combination except those it is told are taken or unknown, and
// holds what it granted per id.
class FakeHotKeyHost final : public HotKeyHost {
 public:
  std::vector<std::pair<uint32_t, uint32_t>> refused;
  std::map<int32_t, std::pair<uint32_t, uint32_t>> held;

  bool Register(int32_t id, uint32_t modifiers, uint32_t key) override {
    for (const auto& r : refused) {
      if (r == std::pair(modifiers, key)) return false;
    }
    held[id] = {modifiers, key};
    return true;
  }
  bool Unregister(int32_t id) override { return held.erase(id) > 0; }
};

TEST(HotKeyRegistrationsTest, ARefusedKeyKeepsItsOldCombinationAndNeverStopsTheOther) {
  FakeHotKeyHost host;
  host.refused = {{1, 99999}, {2, 0x58}};  // a key no keyboard has, Ctrl+X held elsewhere
  HotKeyRegistrations keys(host);
  ASSERT_TRUE(keys.Apply(u""));
  struct Step {
    const char16_t* text;
    bool result;
    std::pair<uint32_t, uint32_t> toggle, insert;
  } steps[] = {
      {u"1,99999,1,49", false, {1, 0x51}, {1, 0x31}},  // the toggle stays Alt+Q
      {u"", true, {1, 0x51}, {1, 0x31}},               // nothing left half-made
      {u"4,87,2,88", false, {4, 87}, {1, 0x31}},       // the toggle changes, the insert stays
      {u"4,87,4,88", true, {4, 87}, {4, 88}},
  };
  for (const Step& s : steps) {
    EXPECT_EQ(keys.Apply(s.text), s.result) << Utf16ToUtf8(s.text);
    EXPECT_EQ(host.held[kToggleHotKeyId], s.toggle) << Utf16ToUtf8(s.text);
    EXPECT_EQ(host.held[kInsertHotKeyId], s.insert) << Utf16ToUtf8(s.text);
  }
  keys.ReleaseAll();
  EXPECT_TRUE(host.held.empty());
}

TEST(HotKeyRegistrationsTest, AKeyRefusedAtTheStartLeavesTheOtherWorking) {
  FakeHotKeyHost host;
  host.refused = {{1, 0x51}};  // Alt+Q belongs to another program
  HotKeyRegistrations keys(host);
  EXPECT_FALSE(keys.Apply(u""));
  EXPECT_FALSE(keys.registered(kToggleHotKeyId));
  EXPECT_TRUE(keys.registered(kInsertHotKeyId));
  // A later free combination takes, also for the key that never was registered.
  EXPECT_TRUE(keys.Apply(u"2,81,0,0"));
  EXPECT_EQ(host.held[kToggleHotKeyId], std::pair(2u, 81u));
  EXPECT_EQ(host.held[kInsertHotKeyId], std::pair(1u, 0x31u));
}

TEST(HotKeyRegistrationsTest, AStoredKeyNoKeyboardHasFallsBackToTheDefaultAtTheStart) {
  FakeHotKeyHost host;
  host.refused = {{1, 99999}};
  HotKeyRegistrations keys(host);
  EXPECT_FALSE(keys.Apply(u"1,99999,1,49"));
  EXPECT_EQ(host.held[kToggleHotKeyId], std::pair(1u, 0x51u));
  EXPECT_EQ(host.held[kInsertHotKeyId], std::pair(1u, 0x31u));
}

TEST(PageConfigTest, ItemsBecomeTheRecord) {
  PageConfig c = ReadPageConfig(u"667;222;200;100;-260;10;clWhite;4;20", {1366, 768, 740});
  EXPECT_EQ(c.offset.NormalLeft, 350);  // 349.5 rounds to even
  EXPECT_EQ(c.offset.NormalTop, 273);
  EXPECT_EQ(c.offset.MinLeft, 1106);
  EXPECT_EQ(c.offset.FrameWidth, 4);
  EXPECT_EQ(c.offset.CornerSize, 20);
  EXPECT_EQ(c.color, 0xFFFFFFu);
  EXPECT_EQ(c.offset.SmallWidth, 0);  // ten items or fewer: no small geometry
  EXPECT_EQ(ReadPageConfig(u"668;222;1;1;0;0;0;0;0", {1365, 768, 740}).offset.NormalLeft, 348);

  PageConfig s = ReadPageConfig(u"800;500;1;1;0;0;$FF0000;0;0;300;600", {1280, 1024, 1000});
  EXPECT_EQ(s.color, 0xFF0000u);
  EXPECT_EQ(s.offset.SmallLeft, 980);
  EXPECT_EQ(s.offset.SmallTop, 200);
  EXPECT_EQ(ReadPageConfig(u"800;500;1;1;0;0;0;0;0;300", {1280, 1024, 1000}).offset.SmallWidth, 0);

  // Sums past the 32-bit range wrap round instead of overflowing.
  PageConfig w =
      ReadPageConfig(u"800;500;1;1;2147483647;0;0;0;0;-2147483648;600", {1280, 1024, 1000});
  EXPECT_EQ(w.offset.MinLeft, -2147483648 + 1279);
  EXPECT_EQ(w.offset.SmallLeft, -2147483648 + 1280);
}

TEST(PageConfigTest, EveryIdentifierOfTheColourTableIsAColour) {
  const std::pair<std::u16string, std::optional<uint32_t>> cases[] = {
      {u"clWhite", 0xFFFFFF},      {u"clred", 0x0000FF},     {u"clMoneyGreen", 0xC0DCC0},
      {u"clMedGray", 0xA4A0A0},    {u"clBtnFace", 0xF0F0F0}, {u"clHighlight", 0xD77800},
      {u"clWindowText", 0x000000}, {u"clInfoBk", 0xE1FFFF},  {u"clMenuBar", 0xF0F0F0},
      {u"cl3DDkShadow", 0x696969}, {u"clNone", 0xFFFFFF},    {u"clDefault", 0xFFFFFF},
      {u"$FF0000", 0xFF0000},      {u"255", 0x0000FF},       {u"clNothing", std::nullopt},
      {u"clWhite ", std::nullopt}, {u"", std::nullopt},      {u"cl", std::nullopt},
  };
  for (const auto& [text, color] : cases) {
    EXPECT_EQ(ReadColor(text), color) << Utf16ToUtf8(text);
  }
}

TEST(PageConfigTest, PlacesLieOnThePrimaryMonitorInDesktopCoordinates) {
  // The primary monitor 1366x768 at 1920,312 with a 27-pixel panel at its top.
  ScreenSize screen{1366, 768, 741, 1920, 312, 339, {{0, 0, 1920, 1080}, {1920, 312, 1366, 768}}};
  PageConfig c = ReadPageConfig(u"667;222;200;100;-260;10;clWhite;0;0;300;600", screen);
  EXPECT_EQ(ModeBounds(c.offset, TWindowMode::normal), (WindowBounds{2270, 585, 667, 222}));
  EXPECT_EQ(ModeBounds(c.offset, TWindowMode::min), (WindowBounds{3026, 322, 200, 100}));
  // The small strip at the right edge, centred in the work area below the panel: 339 + 70
  // (70.5 rounds to even).
  EXPECT_EQ(ModeBounds(c.offset, TWindowMode::small), (WindowBounds{2986, 409, 300, 600}));
}

TEST(PageConfigTest, AStoredPlaceOnAMonitorThatIsGoneIsNotApplied) {
  const std::vector<WindowBounds> both = {{0, 0, 1920, 1080}, {1920, 0, 1366, 768}};
  const std::vector<WindowBounds> laptop = {{0, 0, 1366, 768}};
  // Normal 800x500 and small 300x600 stored on the right monitor, min on the left one.
  const std::u16string stored = u"2200,100,500,20,2900,50,800,500,300,600";
  TOffset o = Record();
  ApplyStoredGeometry(o, stored, both);
  EXPECT_EQ(StoredGeometryText(o), u"2200,100,500,20,2900,50,800,500,300,600");
  o = Record();
  ApplyStoredGeometry(o, stored, laptop);
  // The right monitor is gone: normal and small keep the computed places (the stored small
  // size still applies); min's place is still on a monitor.
  EXPECT_EQ(StoredGeometryText(o), u"240,262,500,20,980,200,800,500,300,600");
  // A window whose centre is just on the monitor counts as on it.
  o = Record();
  ApplyStoredGeometry(o, u"965,100,1,1,1,1,0,0,0,0", laptop);
  EXPECT_EQ(o.NormalLeft, 965);
  o = Record();
  ApplyStoredGeometry(o, u"966,100,1,1,1,1,0,0,0,0", laptop);
  EXPECT_EQ(o.NormalLeft, 240);
}

TEST(PageConfigTest, MalformedConfigurationsFail) {
  for (const char16_t* text :
       {u"800;500;1;1;0;0;clWhite;0", u"800;500;1;1;0;0;clNothing;0;0", u"800;5x;1;1;0;0;0;0;0",
        u";500;1;1;0;0;0;0;0", u"800;500;1;1;0;0;0;0;0;300;abc"}) {
    EXPECT_THROW(ReadPageConfig(text, {1280, 1024, 1000}), AutomationError) << Utf16ToUtf8(text);
  }
}

TEST(PageConfigTest, StoredGeometryAppliesPositiveItemsButNeverTheNormalSize) {
  TOffset o = Record();
  ApplyStoredGeometry(o, u"0,0,0,0,0,0,0,0,0,0");
  EXPECT_EQ(StoredGeometryText(o), StoredGeometryText(Record()));
  ApplyStoredGeometry(o, u"-5,7,1,2,3,4,999,999,5,6");
  EXPECT_EQ(StoredGeometryText(o), u"240,7,1,2,3,4,800,500,5,6");
  ApplyStoredGeometry(o, u"9,9,9,9,9,9,9,9,9");  // nine items: ignored
  EXPECT_EQ(o.NormalLeft, 240);
}

}  // namespace
}  // namespace orv
