#include "platform/linux/webkit/webkit_hidden_loader.h"

#include <gtk/gtk.h>

#include "platform/linux/webkit/webkit_engine_policy.h"
#include "shared/utf16.h"

namespace orv {

void WebKitHiddenLoader::Release() {
  if (view_ == nullptr) return;
  g_signal_handlers_disconnect_by_data(view_, this);
  webkit_web_view_stop_loading(view_);
  gtk_widget_destroy(GTK_WIDGET(view_));
  g_object_unref(view_);
  view_ = nullptr;
}

void WebKitHiddenLoader::Load(const std::string& uri, Done done) {
  done_ = std::move(done);
  // A load still under way is replaced together with its view: the engine may still report
  // the end of that earlier navigation, and only the latest call's page may answer.
  Release();
  {
    // A view of its own in a context of its own: the same cookies and cache, and no bridge.
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, nullptr));
    g_object_ref_sink(view_);
    MakeSilent(view_);
    g_signal_connect(view_, "load-changed",
                     G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
                       if (event != WEBKIT_LOAD_FINISHED) return;
                       auto* loader = static_cast<WebKitHiddenLoader*>(self);
                       // The top-level document has loaded: read its body, then let the view go.
                       webkit_web_view_evaluate_javascript(
                           view, "document.body ? document.body.innerHTML : null", -1, nullptr,
                           nullptr, nullptr,
                           [](GObject* source, GAsyncResult* result, gpointer self) {
                             auto* loader = static_cast<WebKitHiddenLoader*>(self);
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
                             if (WEBKIT_WEB_VIEW(source) != loader->view_) return;
                             auto done = std::move(loader->done_);
                             loader->done_ = nullptr;
                             loader->Release();
                             if (done) done(std::move(body));
                           },
                           loader);
                     }),
                     this);
  }
  webkit_web_view_load_uri(view_, uri.c_str());
}

}  // namespace orv
