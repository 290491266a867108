// The Wayland-session pieces above the portals: hot keys as desktop shortcuts, keys routed to
// the keyboard that reaches the window in front, and the clipboard set so that it crosses.
#include <map>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/linux/wayland/portal_hot_keys.h"
#include "platform/linux/wayland/routed_keyboard.h"
#include "shared/utf16.h"
#include "platform/linux/wayland/wayland_desktop.h"

namespace orv {
namespace {

using ::testing::ElementsAre;

// Each modifier is one bit: 1, 2, 4 and 8 give ALT, CTRL, SHIFT and LOGO, so 15 yields all four in
// that order. A bit outside these adds nothing, which is why 16 | 1 reads the same as 1. An empty
// key yields empty text even with a modifier set, so a bare "ALT+" never comes out.
TEST(ShortcutTriggerText, ModifiersInFixedOrderBeforeTheKey) {
  struct Case {
    uint32_t modifiers;
    std::string key;
    std::string text;
  } cases[] = {
      {1, "q", "ALT+q"},
      {2, "1", "CTRL+1"},
      {4, "F5", "SHIFT+F5"},
      {8, "a", "LOGO+a"},
      {15, "x", "CTRL+ALT+SHIFT+LOGO+x"},
      {0, "Pause", "Pause"},
      {16 | 1, "q", "ALT+q"},
      {1, "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ShortcutTriggerText(c.modifiers, c.key), c.text) << c.modifiers << " " << c.key;
  }
}

// Stands in for the desktop's shortcut service and keeps every set it was asked to bind. It can
// turn a request down in two ways: a taken trigger still has its id in the answer, but with empty
// text, while refuse gives no answer at all. Tests play the key press themselves by calling
// on_activated with an id.
class FakeShortcuts final : public GlobalShortcuts {
 public:
  std::vector<std::vector<ShortcutRequest>> binds;
  // Triggers the desktop refuses (gives no key).
  std::vector<std::string> taken;
  bool refuse = false;

  std::optional<std::map<std::string, std::string>> Bind(
      const std::vector<ShortcutRequest>& shortcuts) override {
    binds.push_back(shortcuts);
    if (refuse) return std::nullopt;
    std::map<std::string, std::string> bound;
    for (const ShortcutRequest& s : shortcuts) {
      bool is_taken = std::find(taken.begin(), taken.end(), s.preferred_trigger) != taken.end();
      bound[s.id] = is_taken ? "" : s.preferred_trigger;
    }
    return bound;
  }
};

// Letters are shifted to lower case, so 0x51 becomes 'a' + 0x10 = "q"; digit codes already equal
// their characters, so 0x31 is "1". Any other code gives an empty name, which the test with 0xFF
// relies on.
std::string KeyName(uint32_t vk) {
  if (vk >= 0x41 && vk <= 0x5A) return std::string(1, static_cast<char>('a' + vk - 0x41));
  if (vk >= 0x30 && vk <= 0x39) return std::string(1, static_cast<char>(vk));
  return "";
}

struct HotKeysFixture : ::testing::Test {
  FakeShortcuts desktop;
  // Members are built in order of declaration, so desktop must stay above keys, whose constructor
  // takes it.
  PortalHotKeys keys{desktop, KeyName, [](int32_t id) { return "key " + std::to_string(id); }};
  std::vector<int32_t> pressed;
  HotKeysFixture() {
    keys.on_hot_key = [this](int32_t id) { pressed.push_back(id); };
  }
  // The index counts Bind calls from zero. at() throws for a call that never happened, so the test
  // fails instead of reading past the end.
  std::vector<std::string> Triggers(size_t bind) {
    std::vector<std::string> out;
    for (const ShortcutRequest& s : desktop.binds.at(bind)) {
      out.push_back(s.id + "=" + s.preferred_trigger + " (" + s.description + ")");
    }
    return out;
  }
};

TEST_F(HotKeysFixture, EachRegistrationBindsTheWholeSetAndPressesComeBackAsTheirIds) {
  EXPECT_TRUE(keys.Register(1, 1, 0x51));
  EXPECT_TRUE(keys.Register(2, 1, 0x31));
  ASSERT_EQ(desktop.binds.size(), 2u);
  EXPECT_THAT(Triggers(0), ElementsAre("hotkey1=ALT+q (key 1)"));
  EXPECT_THAT(Triggers(1), ElementsAre("hotkey1=ALT+q (key 1)", "hotkey2=ALT+1 (key 2)"));
  // Activations arrive by text id and in the opposite order to registration; "unknown" must add
  // nothing to pressed.
  desktop.on_activated("hotkey2");
  desktop.on_activated("hotkey1");
  desktop.on_activated("unknown");
  EXPECT_THAT(pressed, ElementsAre(2, 1));
}

TEST_F(HotKeysFixture, ChangedKeysAreBoundAnewAndUnregisteredOnesAreIgnored) {
  ASSERT_TRUE(keys.Register(1, 1, 0x51));
  ASSERT_TRUE(keys.Register(2, 1, 0x31));
  EXPECT_TRUE(keys.Unregister(1));
  EXPECT_TRUE(keys.Unregister(2));
  EXPECT_FALSE(keys.Unregister(2));
  desktop.on_activated("hotkey1");
  EXPECT_TRUE(pressed.empty());
  EXPECT_TRUE(keys.Register(1, 2, 0x51));
  // Index 2 is the third Bind: the two registrations made 0 and 1, and unregistering made none.
  // The set holds only hotkey1, since id 2 was dropped before this call.
  EXPECT_THAT(Triggers(2), ElementsAre("hotkey1=CTRL+q (key 1)"));
  desktop.on_activated("hotkey1");
  EXPECT_THAT(pressed, ElementsAre(1));
}

TEST_F(HotKeysFixture, AKeyTheDesktopDoesNotGiveOrCannotNameFails) {
  // Must match the composed trigger text: modifier 1 with key 0x31 becomes "ALT+1".
  desktop.taken = {"ALT+1"};
  EXPECT_TRUE(keys.Register(1, 1, 0x51));
  EXPECT_FALSE(keys.Register(2, 1, 0x31));
  desktop.on_activated("hotkey2");
  EXPECT_TRUE(pressed.empty());
  // A key without a name is not sent to the desktop at all.
  const size_t binds = desktop.binds.size();
  EXPECT_FALSE(keys.Register(3, 1, 0xFF));
  EXPECT_EQ(desktop.binds.size(), binds);
  // No answer from the desktop.
  desktop.refuse = true;
  EXPECT_FALSE(keys.Register(1, 2, 0x51));
}

// Both keyboards write to one shared log, so the order of events across them can be checked; the
// log must outlive them. The two state queries answer true only under the name "x11", which
// reveals whose answer was passed on.
class LogKeyboard final : public Keyboard {
 public:
  LogKeyboard(std::string name, std::vector<std::string>& log)
      : name_(std::move(name)), log_(log) {}
  void KeyDown(uint8_t vk) override { log_.push_back(name_ + " down " + std::to_string(vk)); }
  void KeyUp(uint8_t vk) override { log_.push_back(name_ + " up " + std::to_string(vk)); }
  bool ScrollLockOn() override { return name_ == "x11"; }
  bool AnyModifierHeld() override { return name_ == "x11"; }

 private:
  std::string name_;
  std::vector<std::string>& log_;
};

TEST(RoutedKeyboard, KeysGoWhereTheWindowInFrontIsAndAreReleasedWhereTheyWerePressed) {
  std::vector<std::string> log;
  LogKeyboard x11("x11", log), desktop("desktop", log);
  bool x11_in_front = false;
  RoutedKeyboard keyboard(x11, desktop, [&] { return x11_in_front; });
  keyboard.KeyDown(vk::kControl);
  x11_in_front = true;  // the window in front changed while Ctrl is held
  keyboard.KeyDown(vk::kV);
  keyboard.KeyUp(vk::kV);
  // The release follows the press to the desktop keyboard although an X11 window is now in front.
  // Sent to x11 instead, it would leave Ctrl held down on the desktop side.
  keyboard.KeyUp(vk::kControl);
  keyboard.KeyUp(vk::kTab);  // never pressed here: goes where the window in front is
  EXPECT_THAT(
      log, ElementsAre("desktop down 17", "x11 down 86", "x11 up 86", "desktop up 17", "x11 up 9"));
  EXPECT_TRUE(keyboard.ScrollLockOn());
  EXPECT_TRUE(keyboard.AnyModifierHeld());
}

// One object plays clipboard, window list and clock, so a single log shows the order of steps
// across all three. Activate also moves front, as a real activation would, so a later Foreground()
// sees the change.
class FakeDesktop final : public Clipboard, public ForeignWindows, public EventWait {
 public:
  std::vector<std::string> log;
  WindowId front = 0;
  void SetText(std::u16string_view text) override { log.push_back("set " + Utf16ToUtf8(text)); }
  bool WaitUntilFetched(int ms) override {
    log.push_back("fetch " + std::to_string(ms));
    return true;
  }
  std::vector<ForeignWindow> TopDown() override { return {}; }
  WindowId Foreground() override { return front; }
  void MaximizeAndActivate(WindowId w) override { log.push_back("maximize " + std::to_string(w)); }
  void Activate(WindowId w) override {
    log.push_back("activate " + std::to_string(w));
    front = w;
  }
  void Wait(int ms) override { log.push_back("wait " + std::to_string(ms)); }
};

TEST(CrossingClipboard, SetWhileTheShellsWindowIsActiveWhenAWaylandWindowIsInFront) {
  FakeDesktop d;
  bool x11_in_front = false;
  WindowId shell = 5;
  CrossingClipboard clipboard(
      {d, d, d, [&] { return x11_in_front; }, [&] { return shell; }, [&] { d.Activate(shell); }});
  // Window 77 has to be remembered before the shell's window 5 is activated, because that
  // activation overwrites front. The text is set while 5 is active, and 77 is activated again only
  // after the 150 ms wait.
  d.front = 77;
  clipboard.SetText(u"a\tb");
  clipboard.WaitUntilFetched(1000);  // through the compositor: a longer bound
  EXPECT_THAT(d.log,
              ElementsAre("activate 5", "set a\tb", "wait 150", "activate 77", "fetch 3000"));
  EXPECT_EQ(d.front, 77u);

  d.log.clear();
  x11_in_front = true;  // an X11 window in front: set as it is
  clipboard.SetText(u"c");
  clipboard.WaitUntilFetched(1000);
  // With 0 as the shell's window, the text is set directly, without activation or wait, even
  // though no X11 window is in front.
  shell = 0;  // no shell window to go through
  x11_in_front = false;
  clipboard.SetText(u"d");
  EXPECT_THAT(d.log, ElementsAre("set c", "fetch 1000", "set d"));
}

TEST(WaylandForegroundWindows, ANativeWindowInFrontIsStillAForegroundThatIsNeverActivated) {
  FakeDesktop x11;
  WaylandForegroundWindows windows(x11);
  // The fake's front is still 0, meaning that X11 names no foreground window; the wrapper reports
  // the placeholder id instead of 0. Requests to activate that placeholder must not reach x11,
  // while a real id such as 9 passes through unchanged.
  EXPECT_EQ(windows.Foreground(), kUnnamedWaylandWindow);
  windows.MaximizeAndActivate(kUnnamedWaylandWindow);
  windows.Activate(kUnnamedWaylandWindow);
  EXPECT_TRUE(x11.log.empty());
  x11.front = 9;
  EXPECT_EQ(windows.Foreground(), 9u);
  windows.MaximizeAndActivate(9);
  EXPECT_THAT(x11.log, ElementsAre("maximize 9"));
}

}  // namespace
}  // namespace orv
