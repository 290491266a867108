// The main window: it owns the browser, loads the web application and handles the page's
// window commands, settings and insertions (the dispatch table calls it directly).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/hot_key_table.h"
#include "app/page_loading.h"
#include "app/window_modes.h"

#include "bridge/background_loader.h"
#include "bridge/orv_web_browser.h"
#include "bridge/service_calls.h"
#include "office/insert_settings.h"
#include "office/text_insertion.h"
#include "platform/desktop.h"

namespace orv {

class TFmMain final : public IOrvFormExternal, public IOrvSetExternal, public IOrvInsertExternal {
 public:
  TFmMain(Desktop& desktop, std::vector<std::string> server_list);
  // Detaches the window's, hot keys' and tray's notifications from this form.
  ~TFmMain() override;
  TFmMain(const TFmMain&) = delete;
  TFmMain& operator=(const TFmMain&) = delete;

  // Shows the window, completes the servers' start URLs and loads the first start page (the
  // stored "urlHttp" instead, when there is one).
  void FormCreate();

  // The window commands and the settings the page changes (window_commands.cpp).
  Variant OrvFormExternal(const std::u16string& Func) override;
  Variant OrvSetExternal(const std::u16string& Func, const Variant& Param) override;
  // Lays the page's text into the insertion target (see TextInsertion).
  Variant OrvInsertExternal(const std::u16string& Text) override;

  const std::vector<std::string>& ServerList() const { return ServerList_; }
  // The domain whose cached data the purges remove (the build's WebAppDomain unless set).
  void SetWebAppDomain(std::string domain) { WebAppDomain_ = std::move(domain); }

  // Reads a page configuration into a new window state record and applies it: geometry,
  // colour, frame, hot keys, the stored insertion settings and the window that does not take
  // focus on click. Throws on a malformed configuration (nothing is configured).
  void ApplyConfig(const std::u16string& Text);
  // Stores the geometry and releases what the configuration set up.
  void SaveOffset();

  // The hot keys (hot_keys_and_tray.cpp).
  // True when both keys were registered as the text asks; a key the desktop refuses keeps
  // its earlier combination and does not stop the other.
  bool RegisterHotKeys(std::u16string_view Text);
  void UnregisterHotKeys();
  void HideToTray();
  void ShowFromTray();

  // The toggle hot key hands the foreground to the insertion target through this; unset, it
  // does nothing.
  std::function<bool()> ActivateInsertTarget;

  const std::optional<TOffset>& Offset() const { return modes_.Offset; }

 private:
  // Hooks the window's, hot keys' and tray's notifications to the handlers.
  void ConnectDesktop();
  void OnHotKey(int32_t id);
  void HandleHotKey(int32_t id);
  void OnPageAttempt(const PageAttempt& attempt);
  // Loads a start page: the next attempt.
  void LoadStartPage(const std::string& address);
  // The next attempt after a load that gave no configuration.
  void RunFallbackStep(FallbackStep step);
  // The progress row back at one square.
  void ResetLoadProgress();
  // Calls the page's OrvClose, stores the geometry and removes the tray icon.
  void FormClose();
  Variant InsertSettingExternal(TOrvSet name, const Variant& Param);

  Desktop& desktop_;
  std::vector<std::string> ServerList_;
  std::string WebAppDomain_;
  // What the spreadsheet export reaches the system through.
  ExportSystem export_system_;
  ServiceCalls services_;
  // What the page's calls reach: this window, the browser's downloads and the loader.
  TOrvExternal external_;
  TOrvWebBrowser OrvWeb;
  BackgroundLoader loader_;
  // InsertTarget and InsertMode, and the insertion that reads them.
  InsertSettings insert_settings_;
  TextInsertion insertion_;
  // The window modes with the window state record `Offset`.
  WindowModes modes_;
  // The toggle and insert hot keys, registered from the configuration until close.
  HotKeyRegistrations hot_keys_{desktop_.hot_keys()};
  // ServerIndex and CacheCleared of the loads before the configuration.
  ServerFallback fallback_;
  // The start attempts so far and how the last failed one ended (for the start-failure box).
  int attempts_ = 0;
  FailedAttempt last_failure_;
  // The text of the start panel's progress row.
  std::u16string LbLoad = std::u16string(1, kProgressSquare);
  // The main window is shown only at the configuration (while the splash shows).
  bool HeldBack = false;
};

}  // namespace orv
