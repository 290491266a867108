// The browser's stored web data through WebKit's website data manager.
#pragma once

#include <webkit2/webkit2.h>

#include "platform/shell_services.h"

namespace orv {

class WebKitWebData final : public WebData {
 public:
  explicit WebKitWebData(WebKitWebsiteDataManager* manager) : manager_(manager) {}

  std::vector<std::string> RecordNames() override;
  void Remove(const std::vector<std::string>& names, bool cookies) override;

 private:
  WebKitWebsiteDataManager* manager_;
};

}  // namespace orv
