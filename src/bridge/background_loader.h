// The background loader: loads a page in a hidden view, saves its body as web2.bak in the data
// folder and calls the main page back with that name.
#pragma once

#include <optional>
#include <string>

#include "bridge/orv_external.h"
#include "platform/folders.h"
#include "platform/page_host.h"
#include "shared/variant.h"

namespace orv {

inline constexpr std::u16string_view kLoaderFileName = u"web2.bak";

class BackgroundLoader final : public IOrvLoaderExternal {
 public:
  BackgroundLoader(PageHost& main_page, const Folders& folders)
      : main_page_(main_page), folders_(folders) {}

  // Starts loading (or redirects the load under way) and returns true at once. The callback
  // named last is the one called when the hidden page has loaded, in the document that named
  // it; when the page has moved on to another document by then, nothing is called.
  Variant OrvLoaderExternal(const std::u16string& Url, const std::u16string& Callback) override;

 private:
  // The hidden page's top-level document has loaded. Every failure here is silent.
  void Web2DocumentComplete(const std::optional<std::u16string>& body);

  PageHost& main_page_;
  const Folders& folders_;
  std::u16string Web2Callback;
  PageDocument web2_document_;  // the document that named the callback: only it is called
};

}  // namespace orv
