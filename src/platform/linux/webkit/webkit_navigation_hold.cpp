#include "platform/linux/webkit/webkit_navigation_hold.h"

#include <cstring>

namespace orv {

NavigationHold::NavigationHold(WebKitWebView* view) : view_(view) {
  policy_handler_ = g_signal_connect(view_, "decide-policy", G_CALLBACK(OnDecidePolicy), this);
  // Committed: the new document is in; started: a new load that has not answered yet;
  // finished: also after a failed load (one whose answer was refused among them).
  load_handler_ = g_signal_connect(
      view_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
        if (event != WEBKIT_LOAD_REDIRECTED) static_cast<NavigationHold*>(self)->replacing_ = false;
      }),
      this);
}

NavigationHold::~NavigationHold() {
  // The view outlives the hold (its owner holds a reference), but a view destroyed with its
  // window has already dropped its handlers.
  for (gulong handler : {policy_handler_, load_handler_}) {
    if (g_signal_handler_is_connected(view_, handler)) g_signal_handler_disconnect(view_, handler);
  }
  // Navigations still waiting are dropped with the view.
  for (const Waiting& w : waiting_) {
    webkit_policy_decision_ignore(w.decision);
    g_object_unref(w.decision);
  }
}

gboolean NavigationHold::OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                        WebKitPolicyDecisionType type, gpointer self) {
  auto* hold = static_cast<NavigationHold*>(self);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    // The answer to a main-frame navigation: once it is let through, the new document replaces
    // the old one as soon as the web process gets to it.
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
    if (!hold->held()) {
      hold->replacing_ = true;
      return FALSE;
    }
  } else if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    if (!hold->held()) return FALSE;
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // The empty document a new frame starts with is decided while the page waits for the
    // answer; it replaces nothing, so it is never held.
    if (uri == nullptr || std::strncmp(uri, "about:", 6) == 0) return FALSE;
  } else {
    return FALSE;
  }
  hold->waiting_.push_back({WEBKIT_POLICY_DECISION(g_object_ref(decision)), type});
  return TRUE;
}

void NavigationHold::End() {
  if (depth_ > 0 && --depth_ == 0) Release();
}

void NavigationHold::Release() {
  // Each one is asked for again, now that nothing holds it: every other handler of the view
  // decides it as it would have at once (the engine's default lets it go on). One that a later
  // navigation has replaced meanwhile is no longer waited for, and deciding it does nothing.
  std::vector<Waiting> go = std::move(waiting_);
  waiting_.clear();
  for (const Waiting& w : go) {
    gboolean handled = FALSE;
    g_signal_emit_by_name(view_, "decide-policy", w.decision, w.type, &handled);
    g_object_unref(w.decision);
  }
}

}  // namespace orv
