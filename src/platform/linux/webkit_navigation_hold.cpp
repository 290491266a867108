#include "platform/linux/webkit_navigation_hold.h"

#include <cstring>

namespace orv {

NavigationHold::NavigationHold(WebKitWebView* view) : view_(view) {
  handler_ = g_signal_connect(view_, "decide-policy", G_CALLBACK(OnDecidePolicy), this);
}

NavigationHold::~NavigationHold() {
  g_signal_handler_disconnect(view_, handler_);
  // Navigations still waiting are dropped with the view.
  for (WebKitPolicyDecision* d : waiting_) {
    webkit_policy_decision_ignore(d);
    g_object_unref(d);
  }
}

gboolean NavigationHold::OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                        WebKitPolicyDecisionType type, gpointer self) {
  auto* hold = static_cast<NavigationHold*>(self);
  if (!hold->held() || type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // The empty document a new frame starts with is decided while the page waits for the
  // answer; it replaces nothing, so it is never held.
  if (uri == nullptr || std::strncmp(uri, "about:", 6) == 0) return FALSE;
  hold->waiting_.push_back(WEBKIT_POLICY_DECISION(g_object_ref(decision)));
  return TRUE;
}

void NavigationHold::End() {
  if (depth_ > 0 && --depth_ == 0) Release();
}

void NavigationHold::Release() {
  // Each one is asked for again, now that nothing holds it: every other handler of the view
  // decides it as it would have at once (the engine's default lets it go on). One that a later
  // navigation has replaced meanwhile is no longer waited for, and deciding it does nothing.
  std::vector<WebKitPolicyDecision*> go = std::move(waiting_);
  waiting_.clear();
  for (WebKitPolicyDecision* d : go) {
    gboolean handled = FALSE;
    g_signal_emit_by_name(view_, "decide-policy", d, WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION,
                          &handled);
    g_object_unref(d);
  }
}

}  // namespace orv
