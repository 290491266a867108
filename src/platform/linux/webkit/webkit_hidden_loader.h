// The hidden loader: loads one page at a time in a view nobody sees, in a web context of its
// own that shares the main view's website data (cookies, cache) but loads no extension, so its
// pages have no way to the bridge. Reads the top document's body once it has loaded.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <string>

namespace orv {

class WebKitHiddenLoader {
 public:
  using Done = std::function<void(std::optional<std::u16string> body)>;

  explicit WebKitHiddenLoader(WebKitWebContext* context) : context_(context) {}
  ~WebKitHiddenLoader() { Release(); }
  WebKitHiddenLoader(const WebKitHiddenLoader&) = delete;
  WebKitHiddenLoader& operator=(const WebKitHiddenLoader&) = delete;

  // Loads the URL; when its top-level document has loaded, `done` gets the body's inner HTML
  // (nothing when it could not be read) and the view is released. A load still under way is
  // replaced with its view: only the latest URL's page answers, to the latest `done`.
  void Load(const std::string& uri, Done done);

 private:
  void Release();

  WebKitWebContext* context_;  // not owned
  WebKitWebView* view_ = nullptr;
  Done done_;
};

}  // namespace orv
