#include "platform/linux/webkit_engine_policy.h"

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

void Refuse(WebKitPolicyDecision* decision) {
  webkit_policy_decision_ignore(decision);
}

}  // namespace

WebKitEnginePolicy::WebKitEnginePolicy(WebKitWebView* main_view, WebKitWebContext* main_context,
                                       WebKitWebContext* hidden_context, Hooks hooks)
    : view_(main_view),
      main_context_(main_context),
      hidden_context_(hidden_context),
      hooks_(std::move(hooks)) {
  g_signal_connect(view_, "decide-policy", G_CALLBACK(OnDecidePolicy), this);
  g_signal_connect(view_, "load-changed",
                   G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
                     if (event != WEBKIT_LOAD_COMMITTED) return;
                     const char* uri = webkit_web_view_get_uri(view);
                     static_cast<WebKitEnginePolicy*>(self)->committed_ = uri != nullptr ? uri : "";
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

bool WebKitEnginePolicy::WasUserGesture(const char* uri) const {
  for (auto it = navigations_.rbegin(); it != navigations_.rend(); ++it) {
    if (it->first == uri) return it->second;
  }
  return true;  // not seen: counted as the riskier kind
}

gboolean WebKitEnginePolicy::OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                            WebKitPolicyDecisionType type, gpointer data) {
  auto* self = static_cast<WebKitEnginePolicy*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    // Remembered for the answer's decision; the engine decides the request itself.
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    self->navigations_.emplace_back(uri != nullptr ? uri : "",
                                    webkit_navigation_action_is_user_gesture(action));
    if (self->navigations_.size() > 32) self->navigations_.pop_front();
    return FALSE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    return self->DecideResponse(WEBKIT_RESPONSE_POLICY_DECISION(decision));
  }
  return FALSE;
}

bool WebKitEnginePolicy::DecideResponse(WebKitResponsePolicyDecision* decision) {
  auto* base = WEBKIT_POLICY_DECISION(decision);
  WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision);
  const char* uri = webkit_uri_response_get_uri(response);
  if (uri == nullptr) uri = "";
  bool main_frame = webkit_response_policy_decision_is_main_frame_main_resource(decision);
  if (main_frame && !hooks_.trusted(uri) && hooks_.trusted(committed_.c_str()) &&
      WasUserGesture(uri) && hooks_.focus_in_foreign_frame()) {
    // A foreign frame the user clicked into sends the whole window elsewhere: refused.
    Refuse(base);
    return true;
  }
  bool download =
      IsAttachment(response) || !webkit_response_policy_decision_is_mime_type_supported(decision);
  if (!download) return false;
  if (main_frame || hooks_.trusted(uri)) {
    webkit_policy_decision_download(base);  // where to: the user says (OnDecideDestination)
  } else {
    Refuse(base);  // a foreign frame's download
  }
  return true;
}

void WebKitEnginePolicy::OnMainDownload(WebKitWebContext*, WebKitDownload* download,
                                        gpointer data) {
  auto* self = static_cast<WebKitEnginePolicy*>(data);
  if (webkit_download_get_web_view(download) != self->view_) {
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
