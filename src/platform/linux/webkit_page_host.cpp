#include "platform/linux/webkit_page_host.h"

#include <glib-unix.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/automation_error.h"
#include "platform/linux/loopback_listener.h"
#include "platform/linux/socket_folders.h"
#include "platform/linux/webkit_context_menu.h"
#include "platform/page_channel.h"
#include "platform/utf16.h"

namespace orv {

namespace {

// Waiting in the UI process keeps the main loop running: window events, the engine's own
// requests and nested page calls are served while a script runs in the page.
}  // namespace

class WebKitPageHost::MainLoopWaiter final : public PageChannel::Waiter {
 public:
  void WaitOnce(PageChannel&) override { g_main_context_iteration(nullptr, TRUE); }
};

struct WebKitPageHost::Connection {
  std::unique_ptr<PageChannel> channel;
  GSource* source = nullptr;
  bool known = false;  // it showed one of the keys given to our web processes
  // The frames (page id, frame id) whose current document the UI process trusted when this
  // connection asked; calls are answered for these only.
  std::set<std::pair<uint64_t, uint64_t>> trusted_frames;
  pid_t peer = 0;  // the web process at the other end
  ~Connection() {
    if (source != nullptr) {
      g_source_destroy(source);
      g_source_unref(source);
    }
  }
};

std::string WebKitPageHost::DefaultExtensionDir(const std::string& install_dir) {
  if (const char* env = g_getenv("ORVDESK_WEBEXT_DIR"); env != nullptr && env[0] == '/') {
    return env;
  }
  gchar* exe = g_file_read_link("/proc/self/exe", nullptr);
  if (exe == nullptr) return install_dir;
  gchar* bin = g_path_get_dirname(exe);
  gchar* prefix = g_path_get_dirname(bin);
  std::string beside = std::string(bin) + "/webext";
  // A relative install_dir lies below the installation prefix, the folder above bin/.
  std::string installed = install_dir;
  if (!g_path_is_absolute(install_dir.c_str())) {
    installed = std::string(prefix) + "/" + install_dir;
  }
  g_free(prefix);
  g_free(bin);
  g_free(exe);
  if (g_file_test((beside + "/libOrvWebExtension.so").c_str(), G_FILE_TEST_EXISTS)) return beside;
  return installed;
}

namespace {

// The web process runs in a bubblewrap sandbox where this machine can start one. `bwrap` and
// `env` are found and copied by the caller: the probe runs on a thread of its own while GTK,
// which changes the environment as it starts, runs on the main thread.
bool SandboxWorks(std::string bwrap, gchar** env) {
  const gchar* argv[] = {bwrap.c_str(), "--ro-bind", "/", "/", "--dev", "/dev", "--unshare-all",
                         "true", nullptr};
  gint status = 1;
  gboolean ran = g_spawn_sync(
      nullptr, const_cast<gchar**>(argv), env,
      static_cast<GSpawnFlags>(G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL), nullptr,
      nullptr, nullptr, nullptr, &status, nullptr);
  g_strfreev(env);
  return ran && g_spawn_check_wait_status(status, nullptr);
}

}  // namespace

std::shared_future<bool> StartSandboxProbe() {
  gchar* bwrap = g_find_program_in_path("bwrap");
  if (bwrap == nullptr || g_getenv("ORVDESK_NO_SANDBOX") != nullptr) {
    g_free(bwrap);
    std::promise<bool> none;
    none.set_value(false);
    return none.get_future().share();
  }
  std::string path = bwrap;
  g_free(bwrap);
  return std::async(std::launch::async, SandboxWorks, std::move(path), g_get_environ()).share();
}

namespace {

// Silence: no script dialogs, no engine error pages or dialogs, no permission prompts.
gboolean SuppressDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer) {
  if (webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_CONFIRM ||
      webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) {
    webkit_script_dialog_confirm_set_confirmed(dialog, FALSE);
  }
  return TRUE;
}
gboolean DenyPermission(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  webkit_permission_request_deny(request);
  return TRUE;
}
gboolean NoErrorPage(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer) { return TRUE; }
gboolean NoTlsErrorPage(WebKitWebView*, gchar*, GTlsCertificate*, GTlsCertificateFlags,
                        gpointer) {
  return TRUE;
}

// The shell hidden to the tray still runs its web application (it polls its servers, reacts
// to hot keys): the page's timers keep their pace while the window is hidden instead of being
// throttled until they stop.
static void KeepTimersWhileHidden(WebKitSettings* settings) {
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    if (g_strcmp0(webkit_feature_get_identifier(feature), "HiddenPageDOMTimerThrottling") == 0) {
      webkit_settings_set_feature_enabled(settings, feature, FALSE);
    }
  }
  webkit_feature_list_unref(features);
}

void MakeSilent(WebKitWebView* view) {
  g_signal_connect(view, "script-dialog", G_CALLBACK(SuppressDialog), nullptr);
  g_signal_connect(view, "permission-request", G_CALLBACK(DenyPermission), nullptr);
  g_signal_connect(view, "load-failed", G_CALLBACK(NoErrorPage), nullptr);
  g_signal_connect(view, "load-failed-with-tls-errors", G_CALLBACK(NoTlsErrorPage), nullptr);
}

}  // namespace

WebKitPageHost::WebKitPageHost(const WebKitPageHostOptions& options)
    : trust_(
          getuid(),
          [](const std::string& host, int port) { return LoopbackListenerOwner(host, port); },
          [this](const WebOrigin& server, std::optional<uid_t> owner) {
            // Said once per server and owner: the trust is asked at every document.
            auto said = std::make_tuple(server.host, server.port, owner.value_or(~uid_t{0}));
            if (!refused_said_.insert(said).second) return;
            if (owner) {
              std::fprintf(stderr,
                           "orvdesk: %s://%s:%d is not used: its listening socket belongs to "
                           "another user (uid %u)\n",
                           server.scheme.c_str(), server.host.c_str(), server.port,
                           static_cast<unsigned>(*owner));
            } else {
              std::fprintf(stderr, "orvdesk: %s://%s:%d is not used: nothing listens there\n",
                           server.scheme.c_str(), server.host.c_str(), server.port);
            }
          }),
      waiter_(std::make_unique<MainLoopWaiter>()) {
  StartListening();

  g_mkdir_with_parents(options.data_dir.c_str(), 0700);
  g_mkdir_with_parents(options.cache_dir.c_str(), 0700);
  data_manager_ = webkit_website_data_manager_new("base-data-directory", options.data_dir.c_str(),
                                                  "base-cache-directory",
                                                  options.cache_dir.c_str(), nullptr);
  // Cookies persist across runs, so a login survives a restart.
  std::string cookies = options.data_dir + "/cookies.sqlite";
  webkit_cookie_manager_set_persistent_storage(
      webkit_website_data_manager_get_cookie_manager(data_manager_), cookies.c_str(),
      WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  context_ = webkit_web_context_new_with_website_data_manager(data_manager_);
  webkit_web_context_set_web_extensions_directory(context_, options.extension_dir.c_str());
  // Each web process gets the socket's path and a key of its own as it starts.
  g_signal_connect(context_, "initialize-web-extensions",
                   G_CALLBACK(+[](WebKitWebContext*, gpointer self) {
                     static_cast<WebKitPageHost*>(self)->OnNewWebProcess();
                   }),
                   this);
  hidden_context_ = webkit_web_context_new_with_website_data_manager(data_manager_);
  std::shared_future<bool> sandbox =
      options.sandbox_usable.valid() ? options.sandbox_usable : StartSandboxProbe();
  if (sandbox.get()) {
    webkit_web_context_set_sandbox_enabled(context_, TRUE);
    webkit_web_context_add_path_to_sandbox(context_, options.extension_dir.c_str(), TRUE);
    webkit_web_context_add_path_to_sandbox(context_, socket_dir_.c_str(), FALSE);
    webkit_web_context_set_sandbox_enabled(hidden_context_, TRUE);
  } else {
    std::fprintf(stderr,
                 "orvdesk: the web content runs without a sandbox (bubblewrap cannot start "
                 "one here)\n");
  }

  content_ = webkit_user_content_manager_new();
  // No scroll bars of the engine's own; the page still scrolls with wheel and keys.
  WebKitUserStyleSheet* sheet = webkit_user_style_sheet_new(
      "::-webkit-scrollbar { display: none !important; width: 0 !important; height: 0 !important; }",
      WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
  webkit_user_content_manager_add_style_sheet(content_, sheet);
  webkit_user_style_sheet_unref(sheet);

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_,
                                       "user-content-manager", content_, nullptr));
  g_object_ref_sink(view_);
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_write_console_messages_to_stdout(
      settings, g_getenv("ORVDESK_CONSOLE") != nullptr);
  KeepTimersWhileHidden(settings);
  // A page restored from the back-forward cache would come back without the shell hearing of
  // its document: every document of the main view is loaded afresh and asked about.
  webkit_settings_set_enable_page_cache(settings, FALSE);
  MakeSilent(view_);
  hold_ = std::make_unique<NavigationHold>(view_);
  LeaveHistoryOutOfContextMenus(view_);
  policy_ = std::make_unique<WebKitEnginePolicy>(
      view_, context_, hidden_context_,
      WebKitEnginePolicy::Hooks{
          .is_server = [this](const char* url) { return IsTrusted(url); },
          .may_show = [this](const char* url) { return url != nullptr && trust_.MayShow(url); }});
  // A web process that dies takes the page with it: bring the page back in the same view.
  g_signal_connect(
      view_, "web-process-terminated",
      G_CALLBACK(+[](WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer self) {
        auto* host = static_cast<WebKitPageHost*>(self);
        if (host->lost_connection_timer_ != 0) {
          g_source_remove(host->lost_connection_timer_);
          host->lost_connection_timer_ = 0;
        }
        webkit_web_view_reload(view);
      }),
      this);
}

WebKitPageHost::~WebKitPageHost() {
  policy_.reset();
  ReleaseHidden();
  if (hidden_release_idle_ != 0) g_source_remove(hidden_release_idle_);
  if (drop_idle_ != 0) g_source_remove(drop_idle_);
  if (lost_connection_timer_ != 0) g_source_remove(lost_connection_timer_);
  if (view_ != nullptr) {
    hold_.reset();
    gtk_widget_destroy(GTK_WIDGET(view_));
    g_object_unref(view_);
  }
  if (content_ != nullptr) g_object_unref(content_);
  if (hidden_context_ != nullptr) g_object_unref(hidden_context_);
  if (context_ != nullptr) g_object_unref(context_);
  if (data_manager_ != nullptr) g_object_unref(data_manager_);
  connections_.clear();
  ReleaseSocketFolder();
}

void WebKitPageHost::ReleaseSocketFolder() {
  if (listen_watch_ != 0) g_source_remove(listen_watch_);
  listen_watch_ = 0;
  if (listen_fd_ >= 0) close(listen_fd_);
  listen_fd_ = -1;
  RemoveSocketFolder(socket_dir_);
  socket_dir_.clear();
}

void WebKitPageHost::StartListening() {
  // A private folder (0700) holds the socket; only this user's processes reach it.
  const char* runtime = g_getenv("XDG_RUNTIME_DIR");
  std::string base = runtime != nullptr && g_file_test(runtime, G_FILE_TEST_IS_DIR)
                         ? runtime
                         : g_get_tmp_dir();
  // Folders of earlier runs that were killed go first.
  RemoveStaleSocketFolders(base);
  socket_dir_ = MakeSocketFolder(base);
  if (socket_dir_.empty()) return;
  socket_path_ = socket_dir_ + "/" + kSocketName;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (socket_path_.size() >= sizeof addr.sun_path) return;
  std::strcpy(addr.sun_path, socket_path_.c_str());
  listen_fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listen_fd_ < 0 || bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listen_fd_, 16) != 0) {
    return;
  }
  listen_watch_ = g_unix_fd_add(
      listen_fd_, G_IO_IN,
      [](gint, GIOCondition, gpointer self) -> gboolean {
        static_cast<WebKitPageHost*>(self)->Accept();
        return G_SOURCE_CONTINUE;
      },
      this);
}

void WebKitPageHost::OnNewWebProcess() {
  unsigned char bytes[16];
  size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n <= 0) return;  // no key: this process cannot reach the bridge
    got += static_cast<size_t>(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string key;
  for (unsigned char b : bytes) {
    key += kHex[b >> 4];
    key += kHex[b & 0xF];
  }
  process_keys_.insert(key);
  webkit_web_context_set_web_extensions_initialization_user_data(
      context_, g_variant_new("(ss)", socket_path_.c_str(), key.c_str()));
}

void WebKitPageHost::Accept() {
  for (;;) {
    int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    ucred cred{};
    socklen_t len = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != getuid()) {
      close(fd);
      continue;
    }
    auto conn = std::make_unique<Connection>();
    Connection* raw = conn.get();
    conn->channel = std::make_unique<PageChannel>(
        fd, *waiter_, [this, raw](PageChannel&, wire::Message m) { HandleRequest(*raw, std::move(m)); });
    conn->peer = cred.pid;
    conn->channel->on_closed = [this, raw] {
      if (main_doc_.conn == raw) {
        main_doc_ = {};
        WatchLostConnection(raw->peer);
      }
      ScheduleDrop(0);
    };
    // The watch may run again while one of its own requests is being handled (a call that
    // runs script in the page, which calls back): it must be allowed to recurse.
    conn->source = g_unix_fd_source_new(fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR));
    g_source_set_can_recurse(conn->source, TRUE);
    g_source_set_callback(
        conn->source,
        reinterpret_cast<GSourceFunc>(reinterpret_cast<void (*)()>(
            +[](gint, GIOCondition, gpointer data) -> gboolean {
              auto* c = static_cast<Connection*>(data);
              c->channel->OnReadable();
              return c->channel->connected() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
            })),
        raw, nullptr);
    g_source_attach(conn->source, nullptr);
    connections_.push_back(std::move(conn));
  }
}

void WebKitPageHost::DropClosedConnections() {
  bool again = false;
  for (auto it = connections_.begin(); it != connections_.end();) {
    PageChannel& ch = *(*it)->channel;
    if (!ch.connected() && !ch.busy()) {
      it = connections_.erase(it);
    } else {
      again = again || !ch.connected();
      ++it;
    }
  }
  // A connection still on the stack of a running call goes once that call has returned.
  if (again) ScheduleDrop(50);
}

void WebKitPageHost::ScheduleDrop(unsigned delay_ms) {
  if (drop_idle_ != 0) return;
  drop_idle_ = g_timeout_add(
      delay_ms,
      [](gpointer self) -> gboolean {
        auto* host = static_cast<WebKitPageHost*>(self);
        host->drop_idle_ = 0;
        host->DropClosedConnections();
        return G_SOURCE_REMOVE;
      },
      this);
}

namespace {

// Whether the process runs (a process that has ended but is not yet reaped does not).
bool ProcessRuns(pid_t pid) {
  if (pid <= 0) return false;
  gchar* stat = nullptr;
  if (!g_file_get_contents(("/proc/" + std::to_string(pid) + "/stat").c_str(), &stat, nullptr,
                           nullptr)) {
    return false;
  }
  const char* end = std::strrchr(stat, ')');  // the state follows the command's name
  bool runs = end != nullptr && end[1] == ' ' && end[2] != 'Z' && end[2] != 'X';
  g_free(stat);
  return runs;
}

}  // namespace

// The main page's connection is gone. A web process that died is brought back by the
// termination handler; one that still runs has lost its bridge: reloading the page makes its
// extension connect again, so the page gets its window.external back.
void WebKitPageHost::WatchLostConnection(pid_t peer) {
  if (lost_connection_timer_ != 0) g_source_remove(lost_connection_timer_);
  lost_peer_ = peer;
  lost_connection_timer_ = g_timeout_add(
      300,
      [](gpointer self) -> gboolean {
        auto* host = static_cast<WebKitPageHost*>(self);
        host->lost_connection_timer_ = 0;
        if (host->main_doc_.conn == nullptr && ProcessRuns(host->lost_peer_)) {
          webkit_web_view_reload(host->view_);
        }
        return G_SOURCE_REMOVE;
      },
      this);
}

void WebKitPageHost::SetTrustedOrigins(const std::vector<std::string>& urls) {
  trust_.SetServers(urls);
}

bool WebKitPageHost::IsTrusted(const char* url) const {
  return url != nullptr && trust_.IsServerUrl(url);
}

// A new document reports its facts; the trust unit decides. The answer is recorded for the
// frame, and a new top document of the main view replaces what was known of the old one.
bool WebKitPageHost::DecideTrust(Connection& conn, const wire::Message& report) {
  uint64_t main_page = webkit_web_view_get_page_id(view_);
  DocumentFacts facts{.main_view = report.page_id == main_page, .main_frame = report.ok};
  for (const auto& origin : report.names) facts.origins.push_back(Utf16ToUtf8(origin));
  bool trusted = client_ != nullptr && trust_.Trusts(facts);
  auto frame = std::make_pair(report.page_id, report.frame_id);
  if (facts.main_view && facts.main_frame) {
    // The frames of the page's earlier documents are gone, in this process and in any other
    // that showed the page before.
    for (auto& c : connections_) {
      std::erase_if(c->trusted_frames, [&](const auto& f) { return f.first == main_page; });
    }
    main_doc_ = trusted ? MainDocument{&conn, report.document_id, ++last_token_} : MainDocument{};
  }
  if (trusted) {
    conn.trusted_frames.insert(frame);
  } else {
    conn.trusted_frames.erase(frame);
  }
  return trusted;
}

void WebKitPageHost::HandleRequest(Connection& conn, wire::Message request) {
  PageChannel& ch = *conn.channel;
  if (!conn.known) {
    // The first word of one of our web processes is the key it was given; anything else on
    // the socket is not ours.
    if (request.kind != wire::Kind::kHello || process_keys_.count(Utf16ToUtf8(request.text)) == 0) {
      ch.Close();
      return;
    }
    conn.known = true;
    ch.Reply(request, wire::Message{.kind = wire::Kind::kHelloReply, .ok = true});
    return;
  }
  switch (request.kind) {
    case wire::Kind::kTrust: {
      bool trusted = DecideTrust(conn, request);
      wire::Message reply{.kind = wire::Kind::kTrustReply, .ok = trusted};
      if (trusted) reply.names = client_->GetExternal();
      ch.Reply(request, std::move(reply));
      return;
    }
    case wire::Kind::kCall: {
      wire::Message reply{.kind = wire::Kind::kCallReply};
      // Answered only for a frame whose document was trusted, in the process that shows the
      // main view's trusted top document.
      bool frame_trusted =
          conn.trusted_frames.count(std::make_pair(request.page_id, request.frame_id)) != 0;
      if (!frame_trusted || main_doc_.conn != &conn || client_ == nullptr) {
        reply.error = ErrorRecord{{}, u"Access is denied.", kAccessDenied};
      } else {
        served_.push_back(ServedCall{&conn, request.page_id, false, main_doc_.token});
        CallOutcome out = client_->CallExternal(request.dispid, request.args);
        bool kept_alive = served_.back().kept_alive;
        served_.pop_back();
        reply.ok = out.ok();
        if (out.ok()) {
          reply.result = std::move(out.result);
        } else {
          reply.error = std::move(*out.error);
        }
        ch.Reply(request, std::move(reply));
        // The call has returned to the page: navigations held meanwhile go ahead.
        if (kept_alive) hold_->End();
        return;
      }
      ch.Reply(request, std::move(reply));
      return;
    }
    default:
      // The web process asks nothing else of the UI process.
      ch.Close();
  }
}

void WebKitPageHost::KeepPageAlive() {
  if (served_.empty() || served_.back().kept_alive) return;
  // A new document that is already on its way would replace the page under the running call
  // once the page's event loop turns: this call waits with the page still, as other calls do.
  if (hold_->replacing()) return;
  served_.back().kept_alive = true;
  hold_->Begin();
  Connection* conn = served_.back().conn;
  // The extension then waits for this call's answer by turning the page's own event loop.
  wire::Message keep{.kind = wire::Kind::kKeepAlive, .page_id = served_.back().page_id};
  if (conn->channel->connected()) conn->channel->Request(std::move(keep));
}

void WebKitPageHost::LoadUri(const std::string& uri) { webkit_web_view_load_uri(view_, uri.c_str()); }

std::optional<wire::Message> WebKitPageHost::AskMainDocument(std::u16string_view script,
                                                           bool own_world) {
  if (main_doc_.conn == nullptr || !main_doc_.conn->channel->connected()) return std::nullopt;
  wire::Message request{.kind = wire::Kind::kScript,
                        .page_id = webkit_web_view_get_page_id(view_),
                        .document_id = main_doc_.document_id,
                        .ok = own_world};
  request.text.assign(script);
  if (!wire::Fits(request)) {
    throw AutomationError(kOutOfMemory, "The script is too large to pass to the page.");
  }
  std::optional<wire::Message> reply = main_doc_.conn->channel->Request(std::move(request));
  if (!reply || reply->kind != wire::Kind::kScriptReply) {
    throw AutomationError(kUnexpected, "The page went away while its script ran.");
  }
  return reply;
}

void WebKitPageHost::RunScript(std::u16string_view script) {
  std::optional<wire::Message> reply = AskMainDocument(script, false);
  if (!reply) throw AutomationError(kUnexpected, "There is no page to run script in.");
  if (!reply->ok) throw AutomationError(kUnexpected, Utf16ToUtf8(reply->text));
}

PageDocument WebKitPageHost::CallingDocument() const {
  return served_.empty() ? PageDocument{} : PageDocument{served_.back().token};
}

void WebKitPageHost::RunScriptIn(PageDocument document, std::u16string_view script) {
  if (document.id == 0 || document.id != main_doc_.token) {
    throw AutomationError(kUnexpected, "The page that asked is no longer shown.");
  }
  RunScript(script);
}

void WebKitPageHost::ReleaseHidden() {
  if (hidden_ == nullptr) return;
  g_signal_handlers_disconnect_by_data(hidden_, this);
  webkit_web_view_stop_loading(hidden_);
  gtk_widget_destroy(GTK_WIDGET(hidden_));
  g_object_unref(hidden_);
  hidden_ = nullptr;
}

void WebKitPageHost::LoadHidden(const std::string& uri,
                                std::function<void(std::optional<std::u16string>)> done) {
  hidden_done_ = std::move(done);
  // A load still under way is replaced together with its view: the engine may still report
  // the end of that earlier navigation, and only the latest call's page may answer.
  ReleaseHidden();
  {
    // A view of its own in a context of its own: the same cookies and cache, and no bridge.
    hidden_ = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", hidden_context_, nullptr));
    g_object_ref_sink(hidden_);
    MakeSilent(hidden_);
    g_signal_connect(hidden_, "load-changed",
                     G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
                       if (event != WEBKIT_LOAD_FINISHED) return;
                       auto* host = static_cast<WebKitPageHost*>(self);
                       // The top-level document has loaded: read its body, then let the view go.
                       webkit_web_view_evaluate_javascript(
                           view, "document.body ? document.body.innerHTML : null", -1, nullptr,
                           nullptr, nullptr,
                           [](GObject* source, GAsyncResult* result, gpointer self) {
                             auto* host = static_cast<WebKitPageHost*>(self);
                             std::optional<std::u16string> body;
                             JSCValue* value = webkit_web_view_evaluate_javascript_finish(
                                 WEBKIT_WEB_VIEW(source), result, nullptr);
                             if (value != nullptr) {
                               if (jsc_value_is_string(value)) {
                                 gchar* text = jsc_value_to_string(value);
                                 body = Utf8ToUtf16(text);
                                 g_free(text);
                               }
                               g_object_unref(value);
                             }
                             // Only the view that finished is handled; a newer navigation keeps
                             // loading.
                             if (WEBKIT_WEB_VIEW(source) != host->hidden_) return;
                             auto done = std::move(host->hidden_done_);
                             host->hidden_done_ = nullptr;
                             host->ReleaseHidden();
                             if (done) done(std::move(body));
                           },
                           host);
                     }),
                     this);
  }
  webkit_web_view_load_uri(hidden_, uri.c_str());
}

}  // namespace orv
