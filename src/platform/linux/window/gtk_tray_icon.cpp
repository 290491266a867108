/*
 * Shows one tray icon through two channels at once and feeds the clicks of both into the same
 * handlers. Add creates the GtkStatusIcon and exports the bus item; the watcher callbacks then
 * decide whether the GtkStatusIcon stays visible. Clicks on the GtkStatusIcon run their handler
 * directly, while bus clicks and menu choices go through Later and run from the main loop. GTK and
 * GDBus hold the raw object pointer as callback data, so Remove has to cut those ties before the
 * object goes.
 */
#include "platform/linux/window/gtk_tray_icon.h"

#include <unistd.h>

#include <string>

#include "platform/linux/system/glib_ptr.h"
#include "shared/utf16.h"

namespace orv {

namespace {

// The program's icon: a white "O" ring on blue, drawn once.
GObjectHandle<GdkPixbuf> ProgramIcon() {
  constexpr int kSize = 32;
  GObjectHandle<GdkPixbuf> pixbuf(gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, kSize, kSize));
  guchar* pixels = gdk_pixbuf_get_pixels(pixbuf.get());
  int stride = gdk_pixbuf_get_rowstride(pixbuf.get());
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      // Rows are found through the stride, not kSize * 4, because a pixbuf may pad its rows.
      guchar* p = pixels + y * stride + x * 4;
      // Doubled coordinates keep the centre, which lies between pixels 15 and 16, in whole
      // numbers: dx runs over the odd values from -31 to 31. The ring's bounds 14 and 22 are
      // therefore radii of 7 and 11 pixels. At x=25, y=16, dx is 19 and dy is 1, so r2 is 362 and
      // the pixel is white; at x=16, y=16, r2 is 2 and it stays blue.
      int dx = 2 * x - kSize + 1;
      int dy = 2 * y - kSize + 1;
      int r2 = dx * dx + dy * dy;
      bool ring = r2 >= 14 * 14 && r2 <= 22 * 22;
      p[0] = ring ? 255 : 30;
      p[1] = ring ? 255 : 90;
      p[2] = ring ? 255 : 200;
      p[3] = 255;
    }
  }
  return pixbuf;
}

constexpr char kItemPath[] = "/StatusNotifierItem";
constexpr char kWatcherName[] = "org.kde.StatusNotifierWatcher";
constexpr char kWatcherPath[] = "/StatusNotifierWatcher";

// GDBus answers introspection from this text and uses it to check incoming calls. A property or
// method added here also needs its branch in OnGetProperty or OnMethodCall.
constexpr char kItemXml[] =
    "<node><interface name='org.kde.StatusNotifierItem'>"
    "<property name='Category' type='s' access='read'/>"
    "<property name='Id' type='s' access='read'/>"
    "<property name='Title' type='s' access='read'/>"
    "<property name='Status' type='s' access='read'/>"
    "<property name='WindowId' type='i' access='read'/>"
    "<property name='IconName' type='s' access='read'/>"
    "<property name='IconPixmap' type='a(iiay)' access='read'/>"
    "<property name='ToolTip' type='(sa(iiay)ss)' access='read'/>"
    "<property name='ItemIsMenu' type='b' access='read'/>"
    "<property name='Menu' type='o' access='read'/>"
    "<method name='Activate'><arg name='x' type='i' direction='in'/>"
    "<arg name='y' type='i' direction='in'/></method>"
    "<method name='SecondaryActivate'><arg name='x' type='i' direction='in'/>"
    "<arg name='y' type='i' direction='in'/></method>"
    "<method name='ContextMenu'><arg name='x' type='i' direction='in'/>"
    "<arg name='y' type='i' direction='in'/></method>"
    "<method name='Scroll'><arg name='delta' type='i' direction='in'/>"
    "<arg name='orientation' type='s' direction='in'/></method>"
    "<signal name='NewIcon'/><signal name='NewStatus'><arg type='s'/></signal>"
    "</interface></node>";

// The icon as the item's pixmap: ARGB32 in network byte order.
GVariant* IconPixmap() {
  GObjectHandle<GdkPixbuf> pixbuf = ProgramIcon();
  int width = gdk_pixbuf_get_width(pixbuf.get());
  int height = gdk_pixbuf_get_height(pixbuf.get());
  int stride = gdk_pixbuf_get_rowstride(pixbuf.get());
  const guchar* pixels = gdk_pixbuf_get_pixels(pixbuf.get());
  std::string argb;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const guchar* p = pixels + y * stride + x * 4;
      // The pixbuf stores R, G, B, A and the item wants A first, so a blue pixel 30, 90, 200, 255
      // goes out as 255, 30, 90, 200. Writing single bytes makes the order independent of the
      // machine's endianness.
      argb += static_cast<char>(p[3]);
      argb += static_cast<char>(p[0]);
      argb += static_cast<char>(p[1]);
      argb += static_cast<char>(p[2]);
    }
  }
  // The array copies the 4096 bytes (32 * 32 * 4), so argb may go out of scope. The "@ay" below
  // takes over this floating value, which therefore needs no unref.
  GVariant* bytes =
      g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), sizeof(guchar));
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
  g_variant_builder_add(&builder, "(ii@ay)", width, height, bytes);
  return g_variant_builder_end(&builder);
}

}  // namespace

// Remove comes first so that no signal or bus callback can reach the object while it is torn down.
// The menu is separate because Remove leaves it alone.
GtkTrayIcon::~GtkTrayIcon() {
  Remove();
  if (menu_ != nullptr) gtk_widget_destroy(menu_);
}

// Does nothing when the icon is already there, so repeated calls cannot create a second one.
void GtkTrayIcon::Add() {
  if (icon_ != nullptr) return;
  GObjectHandle<GdkPixbuf> pixbuf = ProgramIcon();
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GtkStatusIcon* icon = gtk_status_icon_new_from_pixbuf(pixbuf.get());
  gtk_status_icon_set_tooltip_text(icon, "OrvDesk");
  gtk_status_icon_set_title(icon, "OrvDesk");
  gtk_status_icon_set_name(icon, "OrvDesk");
  G_GNUC_END_IGNORE_DEPRECATIONS
  g_signal_connect(icon, "activate", G_CALLBACK(+[](GObject*, gpointer self) {
                     auto* tray = static_cast<GtkTrayIcon*>(self);
                     if (tray->on_left_click) tray->on_left_click();
                   }),
                   this);
  g_signal_connect(icon, "popup-menu", G_CALLBACK(+[](GObject*, guint, guint, gpointer self) {
                     auto* tray = static_cast<GtkTrayIcon*>(self);
                     if (tray->on_right_click) tray->on_right_click();
                   }),
                   this);
  icon_ = G_OBJECT(icon);
  ExportItem();
}

// The bus side goes first, which stops the watcher callbacks that use icon_. Calling it again, or
// without Add, is harmless: both halves check their own pointer. Add may follow later.
void GtkTrayIcon::Remove() {
  UnexportItem();
  if (icon_ == nullptr) return;
  // One call drops both click handlers, as both were connected with this object as their data.
  g_signal_handlers_disconnect_by_data(icon_, this);
  g_object_unref(icon_);
  icon_ = nullptr;
}

void GtkTrayIcon::PopupMenu(const std::vector<TrayMenuItem>& items) {
  if (menu_ != nullptr) gtk_widget_destroy(menu_);
  // The choice arrives after this method has returned, so the items are copied. The old menu is
  // destroyed first, since its indexes refer to the old list.
  items_ = items;
  menu_ = gtk_menu_new();
  for (size_t i = 0; i < items_.size(); ++i) {
    GtkWidget* item = gtk_menu_item_new_with_label(Utf16ToUtf8(items_[i].label).c_str());
    // Index 0 is stored as a null pointer and reads back as 0, the same as missing data; this
    // works because every item gets its index here.
    g_object_set_data(G_OBJECT(item), "orv-index", GSIZE_TO_POINTER(i));
    g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem* item, gpointer self) {
                       auto* tray = static_cast<GtkTrayIcon*>(self);
                       size_t index =
                           GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(item), "orv-index"));
                       // The item may close the program: run it after the menu is done.
                       if (index < tray->items_.size()) tray->Later(&tray->items_[index].activate);
                     }),
                     this);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu_), item);
  }
  gtk_widget_show_all(menu_);
  // This returns a copy of the event being handled, which has to be freed, or null when called
  // outside one, as from Later's main loop callback.
  GdkEvent* event = gtk_get_current_event();
  if (event != nullptr) {
    gtk_menu_popup_at_pointer(GTK_MENU(menu_), event);
    gdk_event_free(event);
    return;
  }
  // Asked over the bus: no click event of our own, so the menu goes to the pointer's place.
  GdkDisplay* display = gdk_display_get_default();
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  GdkScreen* screen = nullptr;
  // A one-pixel rectangle at the pointer serves as anchor. With north-west for both gravities, the
  // menu's top left corner is placed on it.
  GdkRectangle at = {0, 0, 1, 1};
  gdk_device_get_position(pointer, &screen, &at.x, &at.y);
  GdkWindow* root =
      gdk_screen_get_root_window(screen != nullptr ? screen : gdk_screen_get_default());
  gtk_menu_popup_at_rect(GTK_MENU(menu_), root, &at, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST,
                         nullptr);
}

// Publishes the object, then the name, and only then watches for the watcher, so that a panel told
// of the item can already read it. A failed step leaves its id at 0, which UnexportItem skips.
void GtkTrayIcon::ExportItem() {
  if (bus_ != nullptr) return;
  bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus_ == nullptr) return;  // no session bus: the XEmbed tray alone
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kItemXml, nullptr);
  static const GDBusInterfaceVTable kVTable = {OnMethodCall, OnGetProperty, nullptr};
  object_id_ = g_dbus_connection_register_object(bus_, kItemPath, node->interfaces[0], &kVTable,
                                                 this, nullptr, nullptr);
  // The registration holds its own reference to the interface description, so the parsed node can
  // go.
  g_dbus_node_info_unref(node);
  // The process id keeps names of several programs apart: process 4321 asks for
  // "org.kde.StatusNotifierItem-4321-1".
  bus_name_ = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1";
  VariantHandle reply(g_dbus_connection_call_sync(
      bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", bus_name_.c_str(), 4u /* do not queue */), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr));
  // GDBus reports the present state first and each change afterwards, so a panel that starts late
  // or restarts gets the item registered again.
  watch_id_ = g_bus_watch_name_on_connection(bus_, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                             OnWatcherAppeared, OnWatcherVanished, this, nullptr);
}

// The watch ends first, or a watcher appearing meanwhile would be handed an item that is going
// away. The name is released explicitly because the session connection is shared within the
// process and may outlive the unref below.
void GtkTrayIcon::UnexportItem() {
  if (bus_ == nullptr) return;
  if (watch_id_ != 0) g_bus_unwatch_name(watch_id_);
  if (object_id_ != 0) g_dbus_connection_unregister_object(bus_, object_id_);
  VariantHandle reply(g_dbus_connection_call_sync(
      bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
      g_variant_new("(s)", bus_name_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr,
      nullptr));
  g_object_unref(bus_);
  bus_ = nullptr;
  watch_id_ = 0;
  object_id_ = 0;
}

void GtkTrayIcon::OnWatcherAppeared(GDBusConnection* bus, const gchar*, const gchar*,
                                    gpointer data) {
  auto* self = static_cast<GtkTrayIcon*>(data);
  VariantHandle reply(g_dbus_connection_call_sync(
      bus, kWatcherName, kWatcherPath, kWatcherName, "RegisterStatusNotifierItem",
      g_variant_new("(s)", self->bus_name_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr,
      nullptr));
  // Without registration no panel knows the item, so the XEmbed icon keeps its current visibility.
  if (reply == nullptr) return;
  // With a host showing the item, the XEmbed icon would be a second one.
  VariantHandle host(g_dbus_connection_call_sync(
      bus, kWatcherName, kWatcherPath, "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", kWatcherName, "IsStatusNotifierHostRegistered"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr));
  // Stays false when the question fails or the answer is no boolean, so in doubt the XEmbed icon
  // remains visible. A watcher without a host accepts items but has nobody to draw them.
  bool shown = false;
  if (host != nullptr) {
    GVariant* raw_value = nullptr;
    g_variant_get(host.get(), "(v)", &raw_value);
    VariantHandle value(raw_value);
    shown = g_variant_is_of_type(value.get(), G_VARIANT_TYPE_BOOLEAN) &&
            g_variant_get_boolean(value.get());
  }
  self->sni_shown_ = shown;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  if (self->icon_ != nullptr) gtk_status_icon_set_visible(GTK_STATUS_ICON(self->icon_), !shown);
  G_GNUC_END_IGNORE_DEPRECATIONS
}

// Also called at the start of the watch when no watcher is running; the icon is then already
// visible.
void GtkTrayIcon::OnWatcherVanished(GDBusConnection*, const gchar*, gpointer data) {
  auto* self = static_cast<GtkTrayIcon*>(data);
  self->sni_shown_ = false;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  if (self->icon_ != nullptr) gtk_status_icon_set_visible(GTK_STATUS_ICON(self->icon_), TRUE);
  G_GNUC_END_IGNORE_DEPRECATIONS
}

void GtkTrayIcon::Later(std::function<void()>* handler) {
  if (!*handler) return;
  // The handler is copied to the heap, so it can still run when PopupMenu has replaced items_ or
  // the tray itself is gone. The last callback deletes the copy once the source is removed.
  auto* run = new std::function<void()>(*handler);
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      +[](gpointer f) -> gboolean {
        (*static_cast<std::function<void()>*>(f))();
        return G_SOURCE_REMOVE;
      },
      run, +[](gpointer f) { delete static_cast<std::function<void()>*>(f); });
}

void GtkTrayIcon::OnMethodCall(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                               const gchar* method, GVariant*, GDBusMethodInvocation* invocation,
                               gpointer data) {
  auto* self = static_cast<GtkTrayIcon*>(data);
  // Answering first frees the panel from waiting on whatever the click starts. The null result
  // fits every method, as none declares an output; SecondaryActivate and Scroll are answered and
  // otherwise ignored.
  g_dbus_method_invocation_return_value(invocation, nullptr);
  if (g_strcmp0(method, "Activate") == 0) self->Later(&self->on_left_click);
  if (g_strcmp0(method, "ContextMenu") == 0) self->Later(&self->on_right_click);
}

GVariant* GtkTrayIcon::OnGetProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                     const gchar* name, GError**, gpointer) {
  if (g_strcmp0(name, "Category") == 0) return g_variant_new_string("ApplicationStatus");
  if (g_strcmp0(name, "Id") == 0) return g_variant_new_string("OrvDesk");
  if (g_strcmp0(name, "Title") == 0) return g_variant_new_string("OrvDesk");
  if (g_strcmp0(name, "Status") == 0) return g_variant_new_string("Active");
  if (g_strcmp0(name, "WindowId") == 0) return g_variant_new_int32(0);
  if (g_strcmp0(name, "IconName") == 0) return g_variant_new_string("");
  if (g_strcmp0(name, "IconPixmap") == 0) return IconPixmap();
  if (g_strcmp0(name, "ToolTip") == 0) {
    return g_variant_new("(s@a(iiay)ss)", "", IconPixmap(), "OrvDesk", "");
  }
  if (g_strcmp0(name, "ItemIsMenu") == 0) return g_variant_new_boolean(FALSE);
  // No menu is exported on the bus: the right click comes in as ContextMenu, and PopupMenu shows a
  // GTK menu instead.
  if (g_strcmp0(name, "Menu") == 0) return g_variant_new_object_path("/NO_DBUSMENU");
  // Each property declared in kItemXml has its branch above.
  return nullptr;
}

}  // namespace orv
