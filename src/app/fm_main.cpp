#include "app/fm_main.h"

#include <cmath>

#include "app/server_list.h"
#include "app/start_picture.h"
#include "platform/log.h"
#include "platform/picture.h"
#include "services/paths.h"
#include "services/settings_store.h"
#include "services/web_cache.h"
#include "shared/utf16.h"

namespace orv {

TFmMain::TFmMain(Desktop& desktop, std::vector<std::string> server_list)
    : desktop_(desktop),
      ServerList_(std::move(server_list)),
      WebAppDomain_(WebAppDomain()),
      // The export finds the spreadsheet's window as insertion does, by title.
      export_system_{
          desktop.folders(), desktop.automation(), desktop.clipboard(), desktop.foreign_windows(),
          [this](std::u16string_view title) { return insertion_.FindWindowByTitle(title); }},
      services_(desktop.folders(), desktop.http(), desktop.file_dialogs(), desktop.program_start(),
                &export_system_),
      external_{.hive = desktop.hive(),
                .folders = desktop.folders(),
                .services = services_,
                .form = this,
                .settings = this,
                .insertion = this,
                .loader = &loader_,
                .downloads = &OrvWeb},
      OrvWeb(desktop.page(), desktop.http(), external_),
      loader_(desktop.page(), desktop.folders()),
      insertion_(insert_settings_,
                 {desktop.keyboard(), desktop.clipboard(), desktop.foreign_windows(),
                  desktop.event_wait(), [&desktop] { return desktop.window().NativeWindowId(); }}),
      modes_(desktop.window()) {
  // Only pages of the web application's own servers get window.external.
  desktop_.page().SetTrustedOrigins(ServerList_);
  // The toggle hot key hands the foreground to the insertion target.
  ActivateInsertTarget = [this] { return insertion_.ActivateInsertTarget() != 0; };
  ConnectDesktop();
}

void TFmMain::FormCreate() {
  ShellWindow& window = desktop_.window();
  // Centred at the design's client size; the configuration later sets the page's geometry.
  ScreenSize screen = window.Screen();
  WindowBounds centred{0, 0, 667, 222};
  centred.left =
      screen.left + static_cast<int32_t>(std::nearbyint((screen.width - centred.width) / 2.0));
  centred.top =
      screen.top + static_cast<int32_t>(std::nearbyint((screen.height - centred.height) / 2.0));
  // The splash: the main window stays unshown until the configuration places it (a window
  // manager keeps windows on the screen, so it cannot wait off the screen).
  std::u16string flash = ReadSetting(desktop_.hive(), u"PngFlash");
  HeldBack = !flash.empty() && window.ShowSplash(ExpandPath(desktop_.folders(), flash));
  window.SetBounds(centred);
  window.ShowStartPanel(DecodeJpeg({kStartPicture, kStartPictureSize}));
  window.on_load_progress = [this] {
    LbLoad = NextLoadProgress(LbLoad);
    desktop_.window().SetLoadProgress(LbLoad);
  };
  if (!HeldBack) window.Show();
  // The start path, with the time against cached copies, is added once; every later attempt
  // reuses these URLs.
  std::string start = StartPath();
  for (std::string& server : ServerList_) server += start;
  std::u16string stored = ReadSetting(desktop_.hive(), u"urlHttp");
  if (!stored.empty()) {
    LoadStartPage(Utf16ToUtf8(stored));
  } else if (!ServerList_.empty()) {
    LoadStartPage(ServerList_[0]);
  }
}

void TFmMain::LoadStartPage(const std::string& address) {
  ++attempts_;
  Log(LogLevel::kDebug,
      "start attempt " + std::to_string(attempts_) + ": loading " + PlainAddress(address));
  desktop_.page().LoadUri(address);
}

Variant TFmMain::OrvInsertExternal(const std::u16string& Text) {
  return insertion_.OrvInsertExternal(Text);
}

}  // namespace orv
