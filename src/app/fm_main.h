// The main window: it owns the browser, loads the web application and receives the page's
// window commands, settings, insertions and loader calls.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "bridge/background_loader.h"
#include "bridge/orv_web_browser.h"
#include "bridge/service_calls.h"
#include "platform/desktop.h"

namespace orv {

class TFmMain {
 public:
  TFmMain(Desktop& desktop, std::vector<std::string> server_list);

  // Shows the window and loads the first server's start page.
  void FormCreate();

  Variant OrvFormExternal(const std::u16string& Func);

  const std::vector<std::string>& ServerList() const { return ServerList_; }

 private:
  Desktop& desktop_;
  std::vector<std::string> ServerList_;
  ServiceCalls services_;
  TOrvWebBrowser OrvWeb;
  BackgroundLoader loader_;
};

}  // namespace orv
