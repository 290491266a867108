// Whether the desktop has a notification area at all: a StatusNotifierItem host registered with
// the session bus's watcher, or an XEmbed system tray on the screen. Stock GNOME, most tiling
// window managers and kiosk sessions have neither.
#include <gtk/gtk.h>

#include <string>

#include "platform/linux/system/glib_ptr.h"
#include "platform/linux/window/gtk_tray_icon.h"

// X11 headers last: they define macros that clash with names above.
#include <gdk/gdkx.h>

namespace orv {

namespace {

bool StatusNotifierHostRegistered() {
  GObjectHandle<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  if (bus == nullptr) return false;
  VariantHandle reply(g_dbus_connection_call_sync(
      bus.get(), "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
      "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", "org.kde.StatusNotifierWatcher", "IsStatusNotifierHostRegistered"),
      G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, 1000, nullptr, nullptr));
  if (reply == nullptr) return false;
  GVariant* raw_value = nullptr;
  g_variant_get(reply.get(), "(v)", &raw_value);
  VariantHandle value(raw_value);
  return g_variant_is_of_type(value.get(), G_VARIANT_TYPE_BOOLEAN) &&
         g_variant_get_boolean(value.get());
}

bool XEmbedTrayPresent() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return false;
  GdkScreen* screen = gdk_display_get_default_screen(display);
  std::string selection =
      "_NET_SYSTEM_TRAY_S" + std::to_string(gdk_x11_screen_get_screen_number(screen));
  Display* x = gdk_x11_display_get_xdisplay(display);
  return XGetSelectionOwner(x, XInternAtom(x, selection.c_str(), False)) != None;
}

}  // namespace

bool GtkTrayIcon::HasHost() const {
  return XEmbedTrayPresent() || StatusNotifierHostRegistered();
}

}  // namespace orv
