// What the engine may do by itself in the shell's views: which top-level pages the main view may
// show, where new windows go, and which downloads it starts and where they go.
//
// Who started a navigation or a download is read from the request's Referer header, which the
// engine fills in from the document that started it (a scheme, host and port at least; a
// document's no-referrer meta policy did not remove it in this engine version). It names nobody
// for the shell's own loads, reloads and history moves, and where the engine drops it (a
// rel="noreferrer" link, an https document sending an http request). The rules:
//
// - The main view's top frame shows only servers and sign-in hosts (`may_show`). A navigation of
//   the top to anything else is refused, whoever starts it; each redirect on its way is checked
//   again and stops the load when it leaves those origins.
// - A top navigation that names its initiator goes ahead only when that initiator may be shown
//   itself (the top document, a server or a sign-in host): a frame of any other origin cannot
//   send the window anywhere, not even to a page of the application. One that names none goes
//   ahead to a server, or to the origin the top shows already, when it is the shell's own
//   load, a reload or a history move; a link or form that names none could be any frame's and
//   never moves the top.
// - The main view opens no second window. A new window that a server's document asks for, to an
//   http(s) page of no server, opens in the user's default browser; every other one opens
//   nothing.
// - The hidden loader's view downloads nothing. In the main view, a download reaches the save
//   dialog only when a server's document started it: a blob made by a server's document, or a
//   request whose Referer is a server's; the user then chooses the file.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <set>
#include <string>

namespace orv {

// No script dialogs (answered as the page's default), no engine error pages or certificate
// dialogs, permission requests denied: for every view of the shell.
void MakeSilent(WebKitWebView* view);

class WebKitEnginePolicy {
 public:
  struct Hooks {
    // Whether the URL's origin is a configured server's.
    std::function<bool(const char* url)> is_server;
    // Whether the main view may show the URL's origin: a server, or a sign-in host.
    std::function<bool(const char* url)> may_show;
  };

  WebKitEnginePolicy(WebKitWebView* main_view, WebKitWebContext* main_context,
                     WebKitWebContext* hidden_context, Hooks hooks);
  ~WebKitEnginePolicy();
  WebKitEnginePolicy(const WebKitEnginePolicy&) = delete;
  WebKitEnginePolicy& operator=(const WebKitEnginePolicy&) = delete;

  // The shell itself is about to load this URL in the main view (a start attempt): it names no
  // initiator and is not a page's navigation.
  void ExpectOwnLoad(const std::string& uri);

 private:
  static gboolean OnDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer self);
  static void OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static void OnMainDownload(WebKitWebContext*, WebKitDownload* download, gpointer self);
  static gboolean OnDecideDestination(WebKitDownload* download, gchar* suggested, gpointer self);

  bool DecideResponse(WebKitResponsePolicyDecision* decision);
  // A new window the page asked for: its page opens in the user's default browser when a
  // server's document asked for an http(s) page of no server; nothing opens otherwise.
  void OpenInBrowser(WebKitNavigationAction* action);
  // Whether the top frame may go to `url`, started by the document `initiator` names (a URL or
  // an origin; empty: none named).
  bool MayNavigateTop(const std::string& url, const std::string& initiator) const;
  // Whether a download of this request may ask the user where to save it.
  bool MaySave(WebKitURIRequest* request) const;
  // Remembers a navigation that a document started without naming itself (a link or form
  // under a no-referrer policy): the top frame never goes there.
  void NoteNavigation(WebKitNavigationAction* action);

  WebKitWebView* view_;
  WebKitWebContext* main_context_;
  WebKitWebContext* hidden_context_;
  Hooks hooks_;
  std::string committed_;  // the main view's committed URL
  std::string own_load_;   // the shell's own load on its way, until its request is seen
  // Navigations that documents started without naming themselves since the top's last commit.
  // Past kMaxUnnamed of them (a page making them to push its own out) every one is refused
  // until the next commit.
  static constexpr size_t kMaxUnnamed = 4096;
  std::set<std::string> unnamed_;
  bool unnamed_overflow_ = false;
};

}  // namespace orv
