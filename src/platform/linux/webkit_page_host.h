// The page host on WebKitGTK: the main web view, its web context with the program's own
// persistent data, the private socket to the web extension, and the hidden loader view.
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

#include "platform/linux/document_trust.h"
#include "platform/linux/webkit_navigation_hold.h"
#include "platform/linux/webkit_engine_policy.h"
#include "platform/page_host.h"
#include "platform/wire.h"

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

  void SetClient(PageHostClient* client) override { client_ = client; }
  void SetTrustedOrigins(const std::vector<std::string>& urls) override;
  // wired to the trust unit on merge
  void SetSignInHosts(const std::vector<std::string>& hosts) override {
    trust_.SetSignInHosts(hosts);
  }
  void LoadUri(const std::string& uri) override;
  void KeepPageAlive() override;
  void RunScript(std::u16string_view script) override;
  PageDocument CallingDocument() const override;
  void RunScriptIn(PageDocument document, std::u16string_view script) override;
  void LoadHidden(const std::string& uri,
                  std::function<void(std::optional<std::u16string>)> done) override;

  // Stops listening and removes the socket with its private folder; connections already made
  // keep working. Also done when the host goes.
  void ReleaseSocketFolder();

  // Whether the URL is a page of one of the servers (whose documents may be trusted).
  bool IsTrusted(const char* url) const;

  // The directory extensions are loaded from: $ORVDESK_WEBEXT_DIR, else "webext" beside the
  // program file (the build tree), else install_dir (relative: to the folder above the
  // program's bin/, so an installed tree works under any prefix).
  static std::string DefaultExtensionDir(const std::string& install_dir);

 private:
  struct Connection;
  class MainLoopWaiter;

  void StartListening();
  void OnNewWebProcess();
  void Accept();
  void HandleRequest(Connection& conn, wire::Message request);
  bool DecideTrust(Connection& conn, const wire::Message& report);
  // Sends a script to the current trusted top document and waits for its outcome.
  std::optional<wire::Message> AskMainDocument(std::u16string_view script, bool own_world);
  void DropClosedConnections();
  void ScheduleDrop(unsigned delay_ms);
  void WatchLostConnection(pid_t peer);
  void ReleaseHidden();

  PageHostClient* client_ = nullptr;
  std::set<std::tuple<std::string, int, uid_t>> refused_said_;  // servers whose refusal was said
  DocumentTrust trust_;
  std::string socket_dir_;
  std::string socket_path_;
  int listen_fd_ = -1;
  guint listen_watch_ = 0;
  std::vector<std::unique_ptr<Connection>> connections_;
  // The keys handed to the main context's web processes; a connection that shows none of them
  // is not one of ours and is closed.
  std::set<std::string> process_keys_;
  // The main view's top document while it is a trusted one: the connection of its process, the
  // number that process gave it, and the number the shell knows it by (PageDocument).
  struct MainDocument {
    Connection* conn = nullptr;
    uint64_t document_id = 0;
    uint64_t token = 0;
  };
  MainDocument main_doc_;
  uint64_t last_token_ = 0;
  guint drop_idle_ = 0;
  guint lost_connection_timer_ = 0;
  pid_t lost_peer_ = 0;
  std::unique_ptr<MainLoopWaiter> waiter_;
  // The page calls being served, innermost last.
  struct ServedCall {
    Connection* conn;
    uint64_t page_id;
    bool kept_alive;
    uint64_t token;  // the top document it was made under
  };
  std::vector<ServedCall> served_;
  std::unique_ptr<NavigationHold> hold_;  // the main view's navigations during such calls

  WebKitWebsiteDataManager* data_manager_ = nullptr;
  WebKitWebContext* context_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  WebKitWebView* view_ = nullptr;

  // The hidden loader's view lives in a web context of its own (the same website data) whose
  // web processes load no extension: they have no way to the bridge at all.
  WebKitWebContext* hidden_context_ = nullptr;
  WebKitWebView* hidden_ = nullptr;
  std::unique_ptr<WebKitEnginePolicy> policy_;
  std::function<void(std::optional<std::u16string>)> hidden_done_;
  guint hidden_release_idle_ = 0;
};

}  // namespace orv
