// The page host on WebKitGTK: the main web view and its web context with the program's own
// persistent data and sandbox. The bridge to the web extension (bridge_server.h), the trust
// rule (document_trust.h), the engine's own decisions (webkit_engine_policy.h) and the hidden
// loader (webkit_hidden_loader.h) are pieces of their own that it puts together.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <future>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "platform/linux/web/bridge_server.h"
#include "platform/linux/web/document_trust.h"
#include "platform/linux/webkit/webkit_engine_policy.h"
#include "platform/linux/webkit/webkit_hidden_loader.h"
#include "platform/linux/webkit/webkit_navigation_hold.h"
#include "platform/page_attempt.h"
#include "platform/page_host.h"
#include "shared/wire.h"

namespace orv {

// Whether this machine can start a bubblewrap sandbox for the web process. The probe runs a
// tiny sandbox (tens of milliseconds, more on a busy machine), so it is started on a thread of
// its own as early as possible and its answer is collected when the web context is made.
std::shared_future<bool> StartSandboxProbe();

struct WebKitPageHostOptions {
  std::string data_dir;       // cookies, local storage
  std::string cache_dir;      // the HTTP cache
  std::string extension_dir;  // holds libOrvWebExtension.so
  // The sandbox probe's answer; without one, the probe runs when the host is made.
  std::shared_future<bool> sandbox_usable;
};

class WebKitPageHost final : public PageHost {
 public:
  explicit WebKitPageHost(const WebKitPageHostOptions& options);
  ~WebKitPageHost() override;
  WebKitPageHost(const WebKitPageHost&) = delete;
  WebKitPageHost& operator=(const WebKitPageHost&) = delete;

  // The main view, to be put into a window.
  GtkWidget* widget() const { return GTK_WIDGET(view_); }
  WebKitWebView* view() const { return view_; }
  WebKitWebContext* context() const { return context_; }

  void SetClient(PageHostClient* client) override { bridge_.SetClient(client); }
  void EnableDeveloperTools() override;
  void SetTrustedOrigins(const std::vector<std::string>& urls) override;
  void SetSignInHosts(const std::vector<std::string>& hosts) override;
  void LoadUri(const std::string& uri) override;
  void KeepPageAlive() override { bridge_.KeepPageAlive(); }
  void RunScript(std::u16string_view script) override { bridge_.RunScript(script); }
  PageDocument CallingDocument() const override { return bridge_.CallingDocument(); }
  void RunScriptIn(PageDocument document, std::u16string_view script) override {
    bridge_.RunScriptIn(document, script);
  }
  void LoadHidden(const std::string& uri,
                  std::function<void(std::optional<std::u16string>)> done) override;

  // Stops listening and removes the socket with its private folder; connections already made
  // keep working. Also done when the host goes.
  void ReleaseSocketFolder() { bridge_.ReleaseSocketFolder(); }

  // Whether the URL is a page of one of the servers (whose documents may be trusted).
  bool IsTrusted(const char* url) const;
  // Why a server's address was not loaded at all: nothing listens on its loopback port (as a
  // refused connection), or another user's socket does. Nothing for any other address.
  std::optional<PageAttempt> RefusedServer(const std::string& url) const;

  // The directory extensions are loaded from: $ORVDESK_WEBEXT_DIR, else "webext" beside the
  // program file (the build tree), else install_dir (relative: to the folder above the
  // program's bin/, so an installed tree works under any prefix).
  static std::string DefaultExtensionDir(const std::string& install_dir);

 private:
  // Brings the page back after its web process died or lost its bridge.
  void ReloadAfterLoss();

  std::set<std::tuple<std::string, int, uid_t>> refused_said_;  // servers whose refusal was said
  // The last server refused, with the owner of its listener (nothing: none listens).
  std::optional<std::pair<WebOrigin, std::optional<uid_t>>> last_refused_;
  DocumentTrust trust_;
  BridgeServer bridge_;
  std::unique_ptr<NavigationHold> hold_;  // the main view's navigations during such calls

  WebKitWebsiteDataManager* data_manager_ = nullptr;
  WebKitWebContext* context_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  WebKitWebView* view_ = nullptr;

  // The hidden loader's view lives in a web context of its own (the same website data) whose
  // web processes load no extension: they have no way to the bridge at all.
  WebKitWebContext* hidden_context_ = nullptr;
  std::unique_ptr<WebKitHiddenLoader> hidden_;
  std::unique_ptr<WebKitEnginePolicy> policy_;
};

}  // namespace orv
