#include "platform/linux/webkit/webkit_engine_policy.h"

#include <gtk/gtk.h>
#include <libsoup/soup.h>

#include <cstring>
#include <optional>

#include "platform/linux/web/document_trust.h"
#include "platform/log.h"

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

// A URL as the engine writes it (GLib's URI parser's normal form), to compare the shell's own
// load with the request the engine makes of it.
std::string Normalised(const std::string& url) {
  GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (uri == nullptr) return url;
  gchar* text = g_uri_to_string(uri);
  std::string normal = text;
  g_free(text);
  g_uri_unref(uri);
  return normal;
}

bool HasScheme(const std::string& url, const char* scheme) {
  size_t n = std::strlen(scheme);
  return url.size() > n && url[n] == ':' && g_ascii_strncasecmp(url.c_str(), scheme, n) == 0;
}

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
gboolean NoErrorPage(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer) {
  return TRUE;
}
gboolean NoTlsErrorPage(WebKitWebView*, gchar*, GTlsCertificate*, GTlsCertificateFlags, gpointer) {
  return TRUE;
}

}  // namespace

void MakeSilent(WebKitWebView* view) {
  g_signal_connect(view, "script-dialog", G_CALLBACK(SuppressDialog), nullptr);
  g_signal_connect(view, "permission-request", G_CALLBACK(DenyPermission), nullptr);
  g_signal_connect(view, "load-failed", G_CALLBACK(NoErrorPage), nullptr);
  g_signal_connect(view, "load-failed-with-tls-errors", G_CALLBACK(NoTlsErrorPage), nullptr);
}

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
    // What the earlier document's frames started cannot reach the new one's top any more.
    self->unnamed_.clear();
    self->unnamed_overflow_ = false;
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
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
      self->NoteNavigation(webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision)));
      return FALSE;
    default:
      // A navigation request does not say which frame it is for; the top frame's is decided
      // once its answer is in (the response), and its redirects as they happen.
      return FALSE;
  }
}

void WebKitEnginePolicy::ExpectOwnLoad(const std::string& uri) {
  own_load_ = Normalised(uri);
}

void WebKitEnginePolicy::NoteNavigation(WebKitNavigationAction* action) {
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  if (webkit_navigation_action_is_redirect(action) || !Initiator(request).empty()) return;
  switch (webkit_navigation_action_get_navigation_type(action)) {
    case WEBKIT_NAVIGATION_TYPE_RELOAD:
    case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD:
    case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED:
      return;  // the user's own history, or the page again
    default:
      break;
  }
  std::string uri = Normalised(UriOf(request));
  if (!own_load_.empty() && uri == own_load_) {
    own_load_.clear();
    return;
  }
  if (unnamed_.size() >= kMaxUnnamed) {
    unnamed_overflow_ = true;
  } else {
    unnamed_.insert(std::move(uri));
  }
}

bool WebKitEnginePolicy::MayNavigateTop(const std::string& url,
                                        const std::string& initiator) const {
  if (!hooks_.may_show(url.c_str())) return false;
  if (!initiator.empty()) return hooks_.may_show(initiator.c_str());
  // A document's link or form that names no initiator (a no-referrer policy) could be any
  // frame's: it never moves the top.
  if (unnamed_overflow_ || unnamed_.count(Normalised(url)) != 0) return false;
  // Nothing names the initiator: the shell's own load or reload, or a history move to one of
  // those. It may go to a server, or stay with the origin the top shows.
  if (hooks_.is_server(url.c_str())) return true;
  std::optional<WebOrigin> origin = OriginOfUrl(url);
  return origin && origin == OriginOfUrl(committed_);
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
    Log(LogLevel::kWarning,
        "no browser opened " + uri.substr(0, uri.find_first_of("?#")) + ": " + error->message);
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
