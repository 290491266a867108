#include "platform/linux/webkit/webkit_developer_tools.h"

#include <gdk/gdkkeysyms.h>

#include <memory>
#include <utility>

namespace orv {

namespace {

struct Tools {
  std::function<void()> reload;
};

void ShowInspector(WebKitWebView* view) {
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(view);
  webkit_web_inspector_show(inspector);
  // Inside the window: the shell has no room for a window of the inspector's own.
  if (!webkit_web_inspector_is_attached(inspector)) webkit_web_inspector_attach(inspector);
}

gboolean OnKeyPress(GtkWidget* widget, GdkEventKey* event, gpointer data) {
  auto* tools = static_cast<Tools*>(data);
  const guint mods = event->state & gtk_accelerator_get_default_mod_mask();
  const guint key = gdk_keyval_to_lower(event->keyval);
  if ((key == GDK_KEY_F12 && mods == 0) ||
      (key == GDK_KEY_i && mods == (GDK_CONTROL_MASK | GDK_SHIFT_MASK))) {
    ShowInspector(WEBKIT_WEB_VIEW(widget));
    return TRUE;
  }
  if ((key == GDK_KEY_F5 && mods == 0) || (key == GDK_KEY_r && mods == GDK_CONTROL_MASK)) {
    if (tools->reload) tools->reload();
    return TRUE;
  }
  return FALSE;
}

gboolean RefuseInspector(WebKitWebInspector*, gpointer) {
  return TRUE;  // handled: nothing opens
}

}  // namespace

void EnableDeveloperTools(WebKitWebView* view, std::function<void()> reload) {
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  // Also gives the context menu its "Inspect Element" item.
  webkit_settings_set_enable_developer_extras(settings, TRUE);
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(view);
  g_signal_handlers_disconnect_by_func(inspector, reinterpret_cast<gpointer>(RefuseInspector),
                                       nullptr);
  auto* tools = new Tools{std::move(reload)};
  g_signal_connect_data(
      view, "key-press-event", G_CALLBACK(OnKeyPress), tools,
      +[](gpointer data, GClosure*) { delete static_cast<Tools*>(data); },
      static_cast<GConnectFlags>(0));
}

void DisableDeveloperTools(WebKitWebView* view) {
  webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(view), FALSE);
  // Should the engine open it anyway (a key of its own), it does not show.
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(view);
  g_signal_connect(inspector, "open-window", G_CALLBACK(RefuseInspector), nullptr);
  g_signal_connect(inspector, "attach", G_CALLBACK(RefuseInspector), nullptr);
}

}  // namespace orv
