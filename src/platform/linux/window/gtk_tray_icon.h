// The tray icon, in both kinds of notification area: a StatusNotifierItem on the session bus
// (for panels with a StatusNotifierWatcher: KDE, XFCE, ...) and a GtkStatusIcon in an XEmbed
// system tray. While a watcher with a host is there the XEmbed icon is hidden, so the user sees
// one icon. Either way a left click activates and a right click asks for the menu.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/shell_services.h"

namespace orv {

class GtkTrayIcon final : public TrayIcon {
 public:
  GtkTrayIcon() = default;
  ~GtkTrayIcon() override;
  GtkTrayIcon(const GtkTrayIcon&) = delete;
  GtkTrayIcon& operator=(const GtkTrayIcon&) = delete;

  void Add() override;
  void Remove() override;
  bool IsAdded() const override { return icon_ != nullptr; }
  // gtk_tray_host.cpp.
  bool HasHost() const override;
  void PopupMenu(const std::vector<TrayMenuItem>& items) override;

 private:
  static void OnMethodCall(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                           const gchar* method, GVariant*, GDBusMethodInvocation* invocation,
                           gpointer self);
  static GVariant* OnGetProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                 const gchar* name, GError**, gpointer self);
  static void OnWatcherAppeared(GDBusConnection*, const gchar*, const gchar*, gpointer self);
  static void OnWatcherVanished(GDBusConnection*, const gchar*, gpointer self);
  void ExportItem();
  void UnexportItem();
  // Runs a click's handler once the bus call has been answered.
  void Later(std::function<void()>* handler);

  GObject* icon_ = nullptr;  // the GtkStatusIcon
  GtkWidget* menu_ = nullptr;
  std::vector<TrayMenuItem> items_;
  GDBusConnection* bus_ = nullptr;
  std::string bus_name_;
  guint object_id_ = 0;
  guint watch_id_ = 0;
  bool sni_shown_ = false;
};

}  // namespace orv
