// What the engine may do by itself in the shell's views: which downloads it starts and where
// they go, and which top-level pages the main view may show.
//
// - The hidden loader's view downloads nothing.
// - In the main view, a response the engine would save as a file is saved only when it is the
//   main frame's own document or comes from a trusted origin, and only where the user chooses
//   in a save dialog; a foreign frame's download is refused.
// - A navigation of the main view's top frame to an untrusted origin, while the main view shows
//   a trusted page, goes ahead only when the trusted page started it: one with a user gesture
//   whose focus lies inside a frame the trusted page does not own (a foreign frame the user
//   clicked into) is refused. The shell window shows a note while an untrusted page is shown.
#pragma once

#include <webkit2/webkit2.h>

#include <deque>
#include <functional>
#include <string>

namespace orv {

class WebKitEnginePolicy {
 public:
  struct Hooks {
    // Whether the URL's origin is a trusted one.
    std::function<bool(const char* url)> trusted;
    // Whether the user's focus in the main view's top document lies inside a frame whose
    // document the top document cannot reach (a foreign or sandboxed one); true when unknown.
    std::function<bool()> focus_in_foreign_frame;
  };

  WebKitEnginePolicy(WebKitWebView* main_view, WebKitWebContext* main_context,
                     WebKitWebContext* hidden_context, Hooks hooks);
  ~WebKitEnginePolicy();
  WebKitEnginePolicy(const WebKitEnginePolicy&) = delete;
  WebKitEnginePolicy& operator=(const WebKitEnginePolicy&) = delete;

 private:
  static gboolean OnDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer self);
  static void OnMainDownload(WebKitWebContext*, WebKitDownload* download, gpointer self);
  static gboolean OnDecideDestination(WebKitDownload* download, gchar* suggested, gpointer self);

  bool DecideResponse(WebKitResponsePolicyDecision* decision);
  bool WasUserGesture(const char* uri) const;

  WebKitWebView* view_;
  WebKitWebContext* main_context_;
  WebKitWebContext* hidden_context_;
  Hooks hooks_;
  std::string committed_;  // the main view's committed URL
  // The latest navigation requests of the main view (URL, user gesture), newest last.
  std::deque<std::pair<std::string, bool>> navigations_;
};

}  // namespace orv
