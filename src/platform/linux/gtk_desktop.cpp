// The desktop on GTK 3 and WebKitGTK: the main window holding the web view, and the
// program's system services.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdio>

#include "platform/desktop.h"
#include "platform/linux/curl_http_transfer.h"
#include "platform/linux/sqlite_hive.h"
#include "platform/linux/webkit_page_host.h"
#include "platform/linux/xdg_folders.h"

#ifndef ORVDESK_WEBEXT_INSTALL_DIR
#define ORVDESK_WEBEXT_INSTALL_DIR "/usr/local/lib/orvdesk"
#endif

namespace orv {

namespace {

class GtkShellWindow final : public ShellWindow {
 public:
  explicit GtkShellWindow(GtkWidget* content) {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window_), "OrvDesk");
    gtk_window_set_default_size(GTK_WINDOW(window_), 1000, 700);
    gtk_container_add(GTK_CONTAINER(window_), content);
    g_signal_connect(window_, "delete-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                       static_cast<GtkShellWindow*>(self)->Close();
                       return TRUE;
                     }),
                     this);
  }
  ~GtkShellWindow() override {
    if (window_ != nullptr) gtk_widget_destroy(window_);
  }
  void Show() override { gtk_widget_show_all(window_); }
  void Close() override {
    if (closed_) return;
    closed_ = true;
    if (on_closing) on_closing();
    gtk_widget_hide(window_);
    gtk_main_quit();
  }
  uint64_t NativeWindowId() const override {
    GdkWindow* w = gtk_widget_get_window(window_);
    return w != nullptr && GDK_IS_X11_WINDOW(w) ? gdk_x11_window_get_xid(w) : 0;
  }
  GtkWidget* widget() const { return window_; }

 private:
  GtkWidget* window_ = nullptr;
  bool closed_ = false;
};

class GtkDesktop final : public Desktop {
 public:
  GtkDesktop()
      : hive_(SqliteHive::Open(SqliteHive::DefaultPath())),
        page_(WebKitPageHostOptions{
            .data_dir = XdgDataHome() + "/OrvDesk/WebKit",
            .cache_dir = XdgCacheHome() + "/OrvDesk/WebKit",
            .extension_dir = WebKitPageHost::DefaultExtensionDir(ORVDESK_WEBEXT_INSTALL_DIR)}),
        window_(page_.widget()) {
    if (!hive_) std::fprintf(stderr, "orvdesk: the settings store cannot be opened\n");
  }

  Folders& folders() override { return folders_; }
  SettingsHive& hive() override {
    return hive_ ? static_cast<SettingsHive&>(*hive_) : static_cast<SettingsHive&>(unavailable_);
  }
  HttpTransfer& http() override { return http_; }
  PageHost& page() override { return page_; }
  ShellWindow& window() override { return window_; }
  void Run() override { gtk_main(); }

 private:
  XdgFolders folders_;
  std::unique_ptr<SqliteHive> hive_;
  UnavailableHive unavailable_;
  CurlHttpTransfer http_;
  WebKitPageHost page_;
  GtkShellWindow window_;
};

}  // namespace

std::unique_ptr<Desktop> CreateDesktop(int* argc, char*** argv) {
  if (!gtk_init_check(argc, argv)) return nullptr;
  g_set_prgname("orvdesk");
  gdk_set_program_class("OrvDesk");
  return std::make_unique<GtkDesktop>();
}

}  // namespace orv
