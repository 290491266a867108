#include "app/fm_main.h"

#include "app/server_list.h"
#include "platform/utf16.h"

namespace orv {

TFmMain::TFmMain(Desktop& desktop, std::vector<std::string> server_list)
    : desktop_(desktop),
      ServerList_(std::move(server_list)),
      services_(desktop.folders()),
      OrvWeb(desktop.page(), desktop.http(), desktop.hive(), desktop.folders(), services_),
      loader_(desktop.page(), desktop.folders()) {
  // Only pages of the web application's own servers get window.external.
  desktop_.page().SetTrustedOrigins(ServerList_);
  OrvWeb.OnOrvFormExternal = [this](const std::u16string& f) { return OrvFormExternal(f); };
  OrvWeb.OnOrvLoaderExternal = [this](const std::u16string& u, const std::u16string& c) {
    return loader_.OrvLoaderExternal(u, c);
  };
}

void TFmMain::FormCreate() {
  desktop_.window().Show();
  if (!ServerList_.empty()) desktop_.page().LoadUri(ServerList_[0] + StartPath());
}

Variant TFmMain::OrvFormExternal(const std::u16string& Func) {
  if (EqualsIgnoreAsciiCase(Func, u"quit")) desktop_.window().Close();
  return {};
}

}  // namespace orv
