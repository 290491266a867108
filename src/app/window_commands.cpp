// The page's window commands (OrvForm) and settings (OrvSet), and the configuration that
// creates the window state record.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/autorun.h"
#include "app/fm_main.h"
#include "app/page_config.h"
#include "platform/log.h"
#include "platform/shell_texts.h"
#include "services/settings_store.h"
#include "services/split_text.h"
#include "services/web_cache.h"
#include "shared/automation_error.h"
#include "shared/utf16.h"

namespace orv {

void TFmMain::ConnectDesktop() {
  ShellWindow& window = desktop_.window();
  window.on_configure = [this](const WindowBounds& b) { modes_.OnConfigure(b); };
  window.on_page_attempt = [this](const PageAttempt& attempt) { OnPageAttempt(attempt); };
  desktop_.hot_keys().on_hot_key = [this](int32_t id) { OnHotKey(id); };
  desktop_.tray().on_left_click = [this] { ShowFromTray(); };
  desktop_.tray().on_right_click = [this] {
    desktop_.tray().PopupMenu({{Utf8ToUtf16(Tr("Open the main panel")), [this] { ShowFromTray(); }},
                               {Utf8ToUtf16(Tr("Quit")), [this] { desktop_.window().Close(); }}});
  };
  window.on_closing = [this] { FormClose(); };
}

TFmMain::~TFmMain() {
  ShellWindow& window = desktop_.window();
  window.on_configure = nullptr;
  window.on_page_attempt = nullptr;
  window.on_load_progress = nullptr;
  window.on_closing = nullptr;
  desktop_.hot_keys().on_hot_key = nullptr;
  desktop_.tray().on_left_click = nullptr;
  desktop_.tray().on_right_click = nullptr;
}

void TFmMain::OnPageAttempt(const PageAttempt& attempt) {
  if (modes_.Offset) return;
  FailedAttempt failed{.attempt = attempt};
  if (attempt.outcome == PageAttempt::kLoaded && attempt.config) {
    try {
      ApplyConfig(*attempt.config);
    } catch (const std::exception& e) {
      // Not a configuration: this attempt failed like a page without one.
      failed.config_error = e.what();
    }
  }
  std::string number = "start attempt " + std::to_string(attempts_);
  if (!modes_.Offset) {
    Log(LogLevel::kInfo, number + " failed: " + LogFailure(failed));
    last_failure_ = std::move(failed);
    RunFallbackStep(fallback_.OnFailedAttempt());
    return;
  }
  Log(LogLevel::kInfo, number + ": " + LogFailure(failed));
  // Configured: later loads of the main page are no longer examined and the page shows.
  ShellWindow& window = desktop_.window();
  window.on_page_attempt = nullptr;
  window.on_load_progress = nullptr;
  window.RemoveStartPanel();
  window.RemoveSplash();
  if (HeldBack) window.Show();
  HeldBack = false;
  // For the start-up benchmark (bench/run_startup_bench.sh): the moment the page has
  // configured the shell, on the monotonic clock, in microseconds.
  if (std::getenv("ORVDESK_TRACE_STARTUP") != nullptr) {
    auto now = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    std::fprintf(stderr, "configured %lld\n", static_cast<long long>(now.count()));
  }
}

void TFmMain::ResetLoadProgress() {
  LbLoad = std::u16string(1, kProgressSquare);
  desktop_.window().SetLoadProgress(LbLoad);
}

void TFmMain::RunFallbackStep(FallbackStep step) {
  for (;;) {
    if (step.kind == FallbackStep::kAskUser) {
      Log(LogLevel::kWarning, "no server gave a configuration; the user is asked to retry");
      if (!desktop_.window().AskRetry(
              Tr("Network failure"),
              Tr("Your network is letting you down. Click “Retry” to load again, or “Cancel” "
                 "to quit the program."),
              FillIn(Tr("Last failure: %1"), {DescribeFailure(last_failure_)}))) {
        Log(LogLevel::kInfo, "the user quit at the start-failure box");
        desktop_.window().Close();
        return;
      }
      Log(LogLevel::kInfo, "the user asked to retry");
      step = fallback_.Retry();
      ResetLoadProgress();
    }
    if (step.kind == FallbackStep::kPurgeAndNavigate) {
      Log(LogLevel::kInfo, "purging the web application's cached data before the second pass");
      ClearWebCache(desktop_.web_data(), true, WebAppDomain_);
      ResetLoadProgress();
    }
    if (step.server >= 0 && static_cast<size_t>(step.server) < ServerList_.size()) {
      LoadStartPage(ServerList_[step.server]);
      return;
    }
    // Fewer than three servers configured: a missing one counts as a failed attempt.
    step = fallback_.OnFailedAttempt();
  }
}

void TFmMain::FormClose() {
  try {
    desktop_.page().RunScript(u"OrvClose()");
  } catch (const std::exception&) {
    // No page, no OrvClose or an error of its own: the close goes on.
  }
  SaveOffset();
  desktop_.tray().Remove();
  // A download the page is waiting in ends now: the program does not wait for it to end.
  desktop_.http().Shutdown();
}

void TFmMain::ApplyConfig(const std::u16string& Text) {
  ShellWindow& window = desktop_.window();
  ScreenSize screen = window.Screen();
  PageConfig config = ReadPageConfig(Text, screen);
  window.SetColor(config.color);
  ApplyStoredGeometry(config.offset, ReadSetting(desktop_.hive(), u"offset"), screen.monitors);
  window.SetFrame(config.offset.FrameWidth, config.offset.CornerSize);
  RegisterHotKeys(ReadSetting(desktop_.hive(), u"hotKey"));
  // The stored insertion settings: a mode by name (line otherwise), a target of three items.
  insert_settings_.InsertMode =
      ModeByName(ReadSetting(desktop_.hive(), u"insertMode")).value_or(TOrvMode::line);
  std::vector<std::u16string> target =
      SplitText(ReadSetting(desktop_.hive(), u"insertTarget"), u",");
  if (target.size() == 3) {
    insert_settings_.InsertTarget = {target[0], target[1], target[2]};
  }
  window.SetTakesFocusOnClick(false);
  // Last: the page's calls go on while the window system confirms the geometry, and the page
  // sees a configured shell from here on.
  modes_.Configure(config.offset);
}

void TFmMain::SaveOffset() {
  if (!modes_.Offset) return;
  WriteSetting(desktop_.hive(), u"offset", StoredGeometryText(*modes_.Offset));
  UnregisterHotKeys();
  modes_.Offset.reset();
}

Variant TFmMain::OrvFormExternal(const std::u16string& Func) {
  std::optional<TOrvForm> command = FormCommandByName(Func);
  if (!command) return {};
  ShellWindow& window = desktop_.window();
  AutostartEntry& autostart = desktop_.autostart();
  std::u16string program = desktop_.folders().ProgramFilePath();
  switch (*command) {
    case TOrvForm::move:
      window.Activate();
      modes_.Move();
      break;
    case TOrvForm::refresh:
      window.ReloadPage();
      break;
    case TOrvForm::quit:
      window.Close();
      break;
    case TOrvForm::focus:
      window.Activate();
      break;
    case TOrvForm::max:
      modes_.Max();
      break;
    case TOrvForm::normal:
      modes_.Normal();
      break;
    case TOrvForm::small:
      modes_.Small();
      break;
    case TOrvForm::min:
      modes_.Min();
      break;
    case TOrvForm::pin:
      modes_.Pin();
      break;
    case TOrvForm::unpin:
      modes_.Unpin();
      break;
    case TOrvForm::hook:
    case TOrvForm::unhook:
      // Accepted for the pages that send them; there is nothing to hook here.
      break;
    case TOrvForm::run:
      return SetAutoRun(autostart, program);
    case TOrvForm::unrun:
      return ClearAutoRun(autostart);
    case TOrvForm::isrun:
      return CheckAutoRun(autostart, program);
    case TOrvForm::resize:
      modes_.Resize();
      break;
    case TOrvForm::unresize:
      modes_.Unresize();
      break;
    case TOrvForm::default_: {
      bool r = ClearAutoRun(autostart);
      if (r) r = ClearSettings(desktop_.hive());
      ClearWebCache(desktop_.web_data(), true, WebAppDomain_);
      return r;
    }
    case TOrvForm::CtrlC:
      window.Activate();
      window.CopyPageSelection();
      break;
    case TOrvForm::version:
      return Currency{20138200};  // 2013.82, scaled by 10 000
    case TOrvForm::clear:
      ClearWebCache(desktop_.web_data(), false, WebAppDomain_);
      break;
    case TOrvForm::notify:
      HideToTray();
      break;
    case TOrvForm::mark:
      MarkProgram(desktop_.hive(), autostart, program);
      break;
    case TOrvForm::del:
      DeleteMarkedProgram(desktop_.hive(), autostart, program);
      break;
  }
  return {};
}

Variant TFmMain::OrvSetExternal(const std::u16string& Func, const Variant& Param) {
  std::optional<TOrvSet> name = SetNameByName(Func);
  std::u16string text = Param.ToText();
  std::vector<std::u16string> items = SplitText(text, u",");
  if (!name) return {};
  switch (*name) {
    case TOrvSet::target:
    case TOrvSet::mode:
    case TOrvSet::field:
      return InsertSettingExternal(*name, Param);
    case TOrvSet::bounds:
      if (Param.EqualsEmptyText()) return BoundsText(desktop_.window().Bounds());
      modes_.SetBounds(FitOnMonitors(ReadBoundsItems(items), desktop_.window().Screen()));
      return true;
    case TOrvSet::hotKey:
      // Stored for the next start first; then each key is registered anew on its own.
      if (!WriteSetting(desktop_.hive(), u"hotKey", text)) return false;
      return RegisterHotKeys(text);
  }
  return {};
}

Variant TFmMain::InsertSettingExternal(TOrvSet name, const Variant& Param) {
  SettingsHive& hive = desktop_.hive();
  const char16_t* setting = name == TOrvSet::target ? u"insertTarget"
                            : name == TOrvSet::mode ? u"insertMode"
                                                    : u"insertField";
  if (Param.EqualsEmptyText()) return ReadSetting(hive, setting);
  std::u16string text = Param.ToText();
  if (name == TOrvSet::target) {
    // "SearchKind,WindowName,AppKind": a text of fewer items names no target, and changes
    // nothing.
    std::vector<std::u16string> items = SplitText(text, u",");
    if (items.size() < 3) return false;
    insert_settings_.InsertTarget = {items[0], items[1], items[2]};
  } else if (name == TOrvSet::mode) {
    // A name that is no mode leaves the mode as it was.
    if (std::optional<TOrvMode> mode = ModeByName(text)) insert_settings_.InsertMode = *mode;
  }
  return WriteSetting(hive, setting, text);
}

}  // namespace orv
