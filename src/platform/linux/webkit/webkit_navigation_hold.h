// Holds back the navigations of a web view while a page call that keeps the page alive runs:
// the page's script must not have its document replaced under it. A navigation is held where
// it asks to start, and one that started before the call is held where its answer arrives
// (the last point before the new document replaces the old one). Held navigations go ahead,
// in the order they were held, once the hold ends.
#pragma once

#include <webkit2/webkit2.h>

#include <vector>

namespace orv {

class NavigationHold {
 public:
  explicit NavigationHold(WebKitWebView* view);
  ~NavigationHold();
  NavigationHold(const NavigationHold&) = delete;
  NavigationHold& operator=(const NavigationHold&) = delete;

  // Holds are counted: navigations wait until every Begin has had its End.
  void Begin() { ++depth_; }
  void End();
  bool held() const { return depth_ > 0; }

  // The number of navigations waiting.
  size_t waiting() const { return waiting_.size(); }

  // True from the moment a main-frame answer has been let through until its document has
  // replaced the old one (or the load ended otherwise): a hold begun now could no longer stop it.
  bool replacing() const { return replacing_; }

 private:
  struct Waiting {
    WebKitPolicyDecision* decision;
    WebKitPolicyDecisionType type;
  };
  static gboolean OnDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer self);
  void Release();

  WebKitWebView* view_;
  gulong policy_handler_ = 0;
  gulong load_handler_ = 0;
  int depth_ = 0;
  bool replacing_ = false;
  std::vector<Waiting> waiting_;
};

}  // namespace orv
