#include "platform/linux/webkit/webkit_page_host.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/linux/system/engine_sandbox_folders.h"
#include "platform/linux/web/loopback_listener.h"
#include "platform/linux/webkit/webkit_console_log.h"
#include "platform/linux/webkit/webkit_context_menu.h"
#include "platform/linux/webkit/webkit_developer_tools.h"
#include "platform/log.h"

namespace orv {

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
  const gchar* argv[] = {bwrap.c_str(), "--ro-bind",     "/",    "/",    "--dev",
                         "/dev",        "--unshare-all", "true", nullptr};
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

}  // namespace

WebKitPageHost::WebKitPageHost(const WebKitPageHostOptions& options)
    : trust_(
          getuid(),
          [](const std::string& host, int port) { return LoopbackListenerOwner(host, port); },
          [this](const WebOrigin& server, std::optional<uid_t> owner) {
            last_refused_.emplace(server, owner);
            // Said once per server and owner: the trust is asked at every document.
            auto said = std::make_tuple(server.host, server.port, owner.value_or(~uid_t{0}));
            if (!refused_said_.insert(said).second) return;
            std::string name =
                server.scheme + "://" + server.host + ":" + std::to_string(server.port);
            if (owner) {
              Log(LogLevel::kWarning,
                  name + " is not used: its listening socket belongs to another user (uid " +
                      std::to_string(*owner) + ")");
            } else {
              Log(LogLevel::kWarning, name + " is not used: nothing listens there");
            }
          }),
      bridge_(trust_, BridgeServer::Hooks{
                          .main_page_id = [this] { return webkit_web_view_get_page_id(view_); },
                          .reload = [this] { ReloadAfterLoss(); },
                          .hold_navigations = [this] { hold_->Begin(); },
                          .release_navigations = [this] { hold_->End(); },
                          .page_being_replaced = [this] { return hold_->replacing(); }}) {
  // The sandbox folders that killed runs of this program (or other programs on the engine) left.
  RemoveStaleEngineSandboxFolders(EngineSandboxBase());
  g_mkdir_with_parents(options.data_dir.c_str(), 0700);
  g_mkdir_with_parents(options.cache_dir.c_str(), 0700);
  data_manager_ =
      webkit_website_data_manager_new("base-data-directory", options.data_dir.c_str(),
                                      "base-cache-directory", options.cache_dir.c_str(), nullptr);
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
                     auto* host = static_cast<WebKitPageHost*>(self);
                     std::string key = host->bridge_.NewProcessKey();
                     if (key.empty()) return;  // that process cannot reach the bridge
                     webkit_web_context_set_web_extensions_initialization_user_data(
                         host->context_,
                         g_variant_new("(ss)", host->bridge_.socket_path().c_str(), key.c_str()));
                   }),
                   this);
  hidden_context_ = webkit_web_context_new_with_website_data_manager(data_manager_);
  hidden_ = std::make_unique<WebKitHiddenLoader>(hidden_context_);
  std::shared_future<bool> sandbox =
      options.sandbox_usable.valid() ? options.sandbox_usable : StartSandboxProbe();
  if (sandbox.get()) {
    webkit_web_context_set_sandbox_enabled(context_, TRUE);
    webkit_web_context_add_path_to_sandbox(context_, options.extension_dir.c_str(), TRUE);
    webkit_web_context_add_path_to_sandbox(context_, bridge_.socket_dir().c_str(), FALSE);
    webkit_web_context_set_sandbox_enabled(hidden_context_, TRUE);
  } else {
    Log(LogLevel::kWarning,
        "the web content runs without a sandbox (bubblewrap cannot start one here)");
  }

  content_ = webkit_user_content_manager_new();
  // No scroll bars of the engine's own; the page still scrolls with wheel and keys.
  WebKitUserStyleSheet* sheet = webkit_user_style_sheet_new(
      "::-webkit-scrollbar { display: none !important; width: 0 !important; height: 0 !important; "
      "}",
      WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
  webkit_user_content_manager_add_style_sheet(content_, sheet);
  webkit_user_style_sheet_unref(sheet);
  // The page's console for its authors: on standard error (the engine's own lines) and in the
  // log.
  if (g_getenv("ORVDESK_CONSOLE") != nullptr) SendConsoleToLog(content_);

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
  DisableDeveloperTools(view_);
  policy_ = std::make_unique<WebKitEnginePolicy>(
      view_, context_, hidden_context_,
      WebKitEnginePolicy::Hooks{
          .is_server = [this](const char* url) { return IsTrusted(url); },
          .may_show = [this](const char* url) { return url != nullptr && trust_.MayShow(url); }});
  // A web process that dies takes the page with it: bring the page back in the same view.
  g_signal_connect(
      view_, "web-process-terminated",
      G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self) {
        auto* host = static_cast<WebKitPageHost*>(self);
        host->bridge_.OnProcessTerminated();
        host->ReloadAfterLoss();
      }),
      this);
}

WebKitPageHost::~WebKitPageHost() {
  policy_.reset();
  hidden_.reset();
  if (view_ != nullptr) {
    hold_.reset();
    gtk_widget_destroy(GTK_WIDGET(view_));
    g_object_unref(view_);
  }
  if (content_ != nullptr) g_object_unref(content_);
  if (hidden_context_ != nullptr) g_object_unref(hidden_context_);
  if (context_ != nullptr) g_object_unref(context_);
  if (data_manager_ != nullptr) g_object_unref(data_manager_);
  // The engine leaves its sandbox folders behind; the web processes are gone with the contexts.
  RemoveEngineSandboxFolders(EngineSandboxBase(), getpid());
}

void WebKitPageHost::SetTrustedOrigins(const std::vector<std::string>& urls) {
  trust_.SetServers(urls);
}

void WebKitPageHost::EnableDeveloperTools() {
  orv::EnableDeveloperTools(view_, [this] { webkit_web_view_reload(view_); });
}

void WebKitPageHost::SetSignInHosts(const std::vector<std::string>& hosts) {
  trust_.SetSignInHosts(hosts);
}

bool WebKitPageHost::IsTrusted(const char* url) const {
  return url != nullptr && trust_.IsServerUrl(url);
}

std::optional<PageAttempt> WebKitPageHost::RefusedServer(const std::string& url) const {
  std::optional<WebOrigin> origin = OriginOfUrl(url);
  // Asked afresh: a refused server's listener is looked up again (and last_refused_ renewed).
  if (!origin || trust_.IsServer(*origin)) return std::nullopt;
  if (!last_refused_ || !(last_refused_->first == *origin)) return std::nullopt;
  PageAttempt a{.address = url};
  if (std::optional<uid_t> owner = last_refused_->second) {
    a.outcome = PageAttempt::kNotTrusted;
    a.detail = "its listening socket belongs to another user (uid " + std::to_string(*owner) + ")";
  } else {
    a.outcome = PageAttempt::kConnectionRefused;
    a.detail = "nothing listens there";
  }
  return a;
}

void WebKitPageHost::ReloadAfterLoss() {
  // The shell's own load of the page it showed: after a crash the engine loads it anew, as a
  // navigation that names no initiator.
  if (const char* uri = webkit_web_view_get_uri(view_)) policy_->ExpectOwnLoad(uri);
  webkit_web_view_reload(view_);
}

void WebKitPageHost::LoadUri(const std::string& uri) {
  policy_->ExpectOwnLoad(uri);
  webkit_web_view_load_uri(view_, uri.c_str());
}

void WebKitPageHost::LoadHidden(const std::string& uri,
                                std::function<void(std::optional<std::u16string>)> done) {
  hidden_->Load(uri, std::move(done));
}

}  // namespace orv
