#include "platform/linux/webkit_engine_policy.h"

#include <gtk/gtk.h>
#include <libsoup/soup.h>

#include <cstring>

namespace orv {

namespace {

// Content-Disposition: attachment (the engine saves such an answer instead of showing it).
bool IsAttachment(WebKitURIResponse* response) {
  SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
  if (headers == nullptr) return false;
  const char* value = soup_message_headers_get_one(headers, "Content-Disposition");
  if (value == nullptr) return false;
  while (*value == ' ' || *value == '\t') ++value;
  return g_ascii_strncasecmp(value, "attachment", 10) == 0;
}

// The document that started a request, as the engine names it; empty when it names none.
std::string Initiator(WebKitURIRequest* request) {
  SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
  const char* referer =
      headers != nullptr ? soup_message_headers_get_one(headers, "Referer") : nullptr;
  return referer != nullptr ? referer : "";
}

std::string UriOf(WebKitURIRequest* request) {
  const char* uri = webkit_uri_request_get_uri(request);
  return uri != nullptr ? uri : "";
}

// "scheme://host:port" of a URL, lower case, the scheme's default port filled in; empty for a
// URL without a host (about:, data:, blob:).
std::string OriginOf(const std::string& url) {
  GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (uri == nullptr) return "";
  std::string origin;
  const char* scheme = g_uri_get_scheme(uri);
  const char* host = g_uri_get_host(uri);
  if (scheme != nullptr && host != nullptr && host[0] != '\0') {
    gchar* s = g_ascii_strdown(scheme, -1);
    gchar* h = g_ascii_strdown(host, -1);
    int port = g_uri_get_port(uri);
    if (port < 0) port = std::strcmp(s, "https") == 0 ? 443 : std::strcmp(s, "http") == 0 ? 80 : 0;
    origin = std::string(s) + "://" + h + ":" + std::to_string(port);
    g_free(s);
    g_free(h);
  }
  g_uri_unref(uri);
  return origin;
}

bool HasScheme(const std::string& url, const char* scheme) {
  size_t n = std::strlen(scheme);
  return url.size() > n && url[n] == ':' && g_ascii_strncasecmp(url.c_str(), scheme, n) == 0;
}

}  // namespace

WebKitEnginePolicy::WebKitEnginePolicy(WebKitWebView* main_view, WebKitWebContext* main_context,
                                       WebKitWebContext* hidden_context, Hooks hooks)
    : view_(main_view),
      main_context_(main_context),
      hidden_context_(hidden_context),
      hooks_(std::move(hooks)) {
  g_signal_connect(view_, "decide-policy", G_CALLBACK(OnDecidePolicy), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(OnLoadChanged), this);
  // window.open asks for a view of its own here; none is ever made.
  g_signal_connect(
      view_, "create",
      G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction* action, gpointer self) -> GtkWidget* {
        static_cast<WebKitEnginePolicy*>(self)->OpenInBrowser(action);
        return nullptr;
      }),
      this);
  g_signal_connect(main_context_, "download-started", G_CALLBACK(OnMainDownload), this);
  // The hidden loader's view saves nothing, ever.
  g_signal_connect(hidden_context_, "download-started",
                   G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* download, gpointer) {
                     webkit_download_cancel(download);
                   }),
                   nullptr);
}

WebKitEnginePolicy::~WebKitEnginePolicy() {
  g_signal_handlers_disconnect_by_data(view_, this);
  g_signal_handlers_disconnect_by_data(main_context_, this);
}

void WebKitEnginePolicy::OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<WebKitEnginePolicy*>(data);
  const char* uri = webkit_web_view_get_uri(view);
  if (event == WEBKIT_LOAD_COMMITTED) {
    self->committed_ = uri != nullptr ? uri : "";
  } else if (event == WEBKIT_LOAD_REDIRECTED && (uri == nullptr || !self->hooks_.may_show(uri))) {
    // A server's redirect of the top frame to an origin it may not show: the load ends here,
    // before any answer of that origin can be shown.
    webkit_web_view_stop_loading(view);
  }
}

gboolean WebKitEnginePolicy::OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                            WebKitPolicyDecisionType type, gpointer data) {
  auto* self = static_cast<WebKitEnginePolicy*>(data);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      // A link to a frame that does not exist (target=_blank and the like).
      webkit_policy_decision_ignore(decision);
      self->OpenInBrowser(webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision)));
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
      return self->DecideResponse(WEBKIT_RESPONSE_POLICY_DECISION(decision));
    default:
      // A navigation request does not say which frame it is for; the top frame's is decided
      // once its answer is in (the response), and its redirects as they happen.
      return FALSE;
  }
}

bool WebKitEnginePolicy::MayNavigateTop(const std::string& url,
                                        const std::string& initiator) const {
  if (!hooks_.may_show(url.c_str())) return false;
  if (!initiator.empty()) return hooks_.may_show(initiator.c_str());
  // Nothing names the initiator: the shell's own load or reload, or a history move to one of
  // those. It may go to a server, or stay with the origin the top shows.
  if (hooks_.is_server(url.c_str())) return true;
  std::string origin = OriginOf(url);
  return !origin.empty() && origin == OriginOf(committed_);
}

bool WebKitEnginePolicy::DecideResponse(WebKitResponsePolicyDecision* decision) {
  auto* base = WEBKIT_POLICY_DECISION(decision);
  WebKitURIRequest* request = webkit_response_policy_decision_get_request(decision);
  WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision);
  const char* answered = webkit_uri_response_get_uri(response);
  std::string uri = answered != nullptr ? answered : UriOf(request);
  bool main_frame = webkit_response_policy_decision_is_main_frame_main_resource(decision);
  if (main_frame && !MayNavigateTop(uri, Initiator(request))) {
    webkit_policy_decision_ignore(base);
    return true;
  }
  bool download =
      IsAttachment(response) || !webkit_response_policy_decision_is_mime_type_supported(decision);
  if (!download) return false;
  // A frame's own document is saved only when it comes from a server, besides.
  if ((main_frame || hooks_.is_server(uri.c_str())) && MaySave(request)) {
    webkit_policy_decision_download(base);  // where to: the user says (OnDecideDestination)
  } else {
    webkit_policy_decision_ignore(base);
  }
  return true;
}

void WebKitEnginePolicy::OpenInBrowser(WebKitNavigationAction* action) {
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  std::string uri = UriOf(request);
  std::string initiator = Initiator(request);
  bool web = HasScheme(uri, "http") || HasScheme(uri, "https");
  if (!web || initiator.empty() || !hooks_.is_server(initiator.c_str()) ||
      hooks_.is_server(uri.c_str())) {
    return;
  }
  GdkAppLaunchContext* launch =
      gdk_display_get_app_launch_context(gtk_widget_get_display(GTK_WIDGET(view_)));
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), G_APP_LAUNCH_CONTEXT(launch), &error)) {
    g_printerr("orvdesk: no browser opened %s: %s\n", uri.c_str(), error->message);
    g_error_free(error);
  }
  g_object_unref(launch);
}

bool WebKitEnginePolicy::MaySave(WebKitURIRequest* request) const {
  std::string uri = UriOf(request);
  std::string initiator = Initiator(request);
  if (HasScheme(uri, "blob")) {
    // A blob's URL carries the origin of the document that made it.
    if (!hooks_.is_server(uri.c_str() + 5)) return false;
    return initiator.empty() || hooks_.is_server(initiator.c_str());
  }
  return !initiator.empty() && hooks_.is_server(initiator.c_str());
}

void WebKitEnginePolicy::OnMainDownload(WebKitWebContext*, WebKitDownload* download,
                                        gpointer data) {
  auto* self = static_cast<WebKitEnginePolicy*>(data);
  if (webkit_download_get_web_view(download) != self->view_ ||
      !self->MaySave(webkit_download_get_request(download))) {
    webkit_download_cancel(download);
    return;
  }
  g_signal_connect(download, "decide-destination", G_CALLBACK(OnDecideDestination), self);
}

gboolean WebKitEnginePolicy::OnDecideDestination(WebKitDownload* download, gchar* suggested,
                                                 gpointer data) {
  auto* self = static_cast<WebKitEnginePolicy*>(data);
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(self->view_));
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      "Save the download", GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr,
      GTK_FILE_CHOOSER_ACTION_SAVE, "_Cancel", GTK_RESPONSE_CANCEL, "_Save", GTK_RESPONSE_ACCEPT,
      nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  gtk_file_chooser_set_current_folder(chooser, folder != nullptr ? folder : g_get_home_dir());
  // The engine's suggestion is the answer's own name: only its last part, never a path.
  gchar* name =
      g_path_get_basename(suggested != nullptr && suggested[0] != '\0' ? suggested : "download");
  gtk_file_chooser_set_current_name(chooser, name);
  g_free(name);
  bool chosen = gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT;
  gchar* file = chosen ? gtk_file_chooser_get_filename(chooser) : nullptr;
  gtk_widget_destroy(dialog);
  gchar* target = file != nullptr ? g_filename_to_uri(file, nullptr, nullptr) : nullptr;
  g_free(file);
  if (target == nullptr) {
    webkit_download_cancel(download);  // nothing is written without the user's choice
    return TRUE;
  }
  // The dialog has asked before replacing a file.
  webkit_download_set_allow_overwrite(download, TRUE);
  webkit_download_set_destination(download, target);
  g_free(target);
  return TRUE;
}

}  // namespace orv
