#include "app/fm_main.h"

#include "app/server_list.h"
#include "platform/utf16.h"

namespace orv {

TFmMain::TFmMain(Desktop& desktop, std::vector<std::string> server_list)
    : desktop_(desktop),
      ServerList_(std::move(server_list)),
      services_(desktop.folders(), desktop.http(), desktop.file_dialogs(),
                desktop.program_start()),
      OrvWeb(desktop.page(), desktop.http(), desktop.hive(), desktop.folders(), services_),
      loader_(desktop.page(), desktop.folders()),
      insertion_(insert_settings_,
                 {desktop.keyboard(), desktop.clipboard(), desktop.foreign_windows(),
                  desktop.event_wait(), [&desktop] { return desktop.window().NativeWindowId(); }}),
      modes_(desktop.window()) {
  // Only pages of the web application's own servers get window.external.
  desktop_.page().SetTrustedOrigins(ServerList_);
  OrvWeb.OnOrvFormExternal = [this](const std::u16string& f) { return OrvFormExternal(f); };
  OrvWeb.OnOrvLoaderExternal = [this](const std::u16string& u, const std::u16string& c) {
    return loader_.OrvLoaderExternal(u, c);
  };
  OrvWeb.OnOrvInsertExternal = [this](const std::u16string& t) { return OrvInsertExternal(t); };
  OrvWeb.OnOrvSetExternal = [this](const std::u16string& f, Variant p) {
    return OrvSetExternal(f, p);
  };
  // The toggle hot key hands the foreground to the insertion target.
  ActivateInsertTarget = [this] { return insertion_.ActivateInsertTarget() != 0; };
  ConnectDesktop();
}

void TFmMain::FormCreate() {
  desktop_.window().Show();
  if (!ServerList_.empty()) desktop_.page().LoadUri(ServerList_[0] + StartPath());
}

Variant TFmMain::OrvInsertExternal(const std::u16string& Text) {
  return insertion_.OrvInsertExternal(Text);
}

}  // namespace orv
