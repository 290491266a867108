// Holds back the navigations of a web view while a page call that keeps the page alive runs:
// the page's script must not have its document replaced under it. Held navigations go ahead,
// in the order they were asked for, once the hold ends.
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

 private:
  static gboolean OnDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer self);
  void Release();

  WebKitWebView* view_;
  gulong handler_ = 0;
  int depth_ = 0;
  std::vector<WebKitPolicyDecision*> waiting_;
};

}  // namespace orv
