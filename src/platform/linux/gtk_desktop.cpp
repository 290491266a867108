// The desktop on GTK 3 and WebKitGTK: the main window holding the web view, and the
// program's system services.
#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <cstdio>
#include <vector>

#include "platform/desktop.h"
#include "platform/linux/curl_http_transfer.h"
#include "platform/linux/glib_program_start.h"
#include "platform/linux/gtk_clipboard_text.h"
#include "platform/linux/gtk_file_dialogs.h"
#include "platform/linux/gtk_shell_window.h"
#include "platform/linux/gtk_tray_icon.h"
#include "platform/linux/session_bus_address.h"
#include "platform/linux/sqlite_hive.h"
#include "platform/linux/uno_automation.h"
#include "platform/linux/webkit_page_host.h"
#include "platform/linux/webkit_web_data.h"
#include "platform/linux/x11_hot_keys.h"
#include "platform/linux/x11_insertion.h"
#include "platform/linux/xdg_autostart.h"
#include "platform/linux/xdg_folders.h"

#ifndef ORVDESK_WEBEXT_INSTALL_DIR
#define ORVDESK_WEBEXT_INSTALL_DIR "/usr/local/lib/orvdesk"
#endif

namespace orv {

namespace {

class GtkDesktop final : public Desktop {
 public:
  explicit GtkDesktop(std::shared_future<bool> sandbox_usable)
      : hive_(SqliteHive::Open(SqliteHive::DefaultPath())),
        page_(WebKitPageHostOptions{
            .data_dir = XdgDataHome() + "/OrvDesk/WebKit",
            .cache_dir = XdgCacheHome() + "/OrvDesk/WebKit",
            .extension_dir = WebKitPageHost::DefaultExtensionDir(ORVDESK_WEBEXT_INSTALL_DIR),
            .sandbox_usable = std::move(sandbox_usable)}),
        window_(page_.view(), [this](const char* url) { return page_.IsTrusted(url); }),
        autostart_(XdgAutostartEntry::DefaultPath()),
        web_data_(webkit_web_context_get_website_data_manager(page_.context())) {
    if (!hive_) std::fprintf(stderr, "orvdesk: the settings store cannot be opened\n");
    // A page whose web process died waits for none of its downloads: they end at once, and
    // the reloaded page may start its own.
    g_signal_connect(
        page_.view(), "web-process-terminated",
        G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer http) {
          static_cast<CurlHttpTransfer*>(http)->StopAll();
        }),
        &http_);
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
      signal_sources_.push_back(g_unix_signal_add(signal, OnEndSignal, this));
    }
  }
  ~GtkDesktop() override {
    for (guint source : signal_sources_) g_source_remove(source);
  }

  Folders& folders() override { return folders_; }
  SettingsHive& hive() override {
    return hive_ ? static_cast<SettingsHive&>(*hive_) : static_cast<SettingsHive&>(unavailable_);
  }
  HttpTransfer& http() override { return http_; }
  PageHost& page() override { return page_; }
  ShellWindow& window() override { return window_; }
  HotKeyHost& hot_keys() override { return hot_keys_; }
  TrayIcon& tray() override { return tray_; }
  AutostartEntry& autostart() override { return autostart_; }
  WebData& web_data() override { return web_data_; }
  Keyboard& keyboard() override { return *keyboard_; }
  Clipboard& clipboard() override { return *clipboard_; }
  ForeignWindows& foreign_windows() override { return *foreign_windows_; }
  AutomationServer& automation() override { return *automation_; }
  EventWait& event_wait() override { return *event_wait_; }
  FileDialogs& file_dialogs() override { return file_dialogs_; }
  ProgramStart& program_start() override { return program_start_; }
  void Run() override { gtk_main(); }

 private:
  // Ended by a signal (log-out, Ctrl+C, a closed terminal), the program ends as if killed: the
  // page is not asked and nothing is stored, but the private socket folder goes at once. The
  // main loop then ends and everything is taken down; should a nested loop (a dialog, a page
  // call) hold it, the program ends by the signal after a moment.
  static gboolean OnEndSignal(gpointer self) {
    static_cast<GtkDesktop*>(self)->page_.ReleaseSocketFolder();
    if (gtk_main_level() == 1) gtk_main_quit();
    g_timeout_add(
        2000,
        +[](gpointer) -> gboolean {
          std::signal(SIGTERM, SIG_DFL);
          std::raise(SIGTERM);
          return G_SOURCE_REMOVE;
        },
        nullptr);
    return G_SOURCE_CONTINUE;
  }

  std::vector<guint> signal_sources_;
  XdgFolders folders_;
  std::unique_ptr<SqliteHive> hive_;
  UnavailableHive unavailable_;
  CurlHttpTransfer http_;
  WebKitPageHost page_;
  GtkShellWindow window_;
  X11HotKeys hot_keys_;
  GtkTrayIcon tray_;
  XdgAutostartEntry autostart_;
  WebKitWebData web_data_;
  std::unique_ptr<EventWait> event_wait_ = CreateGtkEventWait();
  std::unique_ptr<Keyboard> keyboard_ = CreateX11Keyboard();
  std::unique_ptr<Clipboard> clipboard_ = CreateGtkClipboard();
  std::unique_ptr<ForeignWindows> foreign_windows_ = CreateX11ForeignWindows(*event_wait_);
  GtkFileDialogs file_dialogs_{window_};
  GlibProgramStart program_start_;
  static constexpr int kClipboardReadMs = 10000;
  std::unique_ptr<AutomationServer> automation_ = CreateUnoAutomationServer(
      {.clipboard_text = [] { return ReadClipboardTextFromMainLoop(kClipboardReadMs); }});
};

}  // namespace

std::unique_ptr<Desktop> CreateDesktop(int* argc, char*** argv) {
  // The desktop facilities (other programs' windows, synthesised keys) are X11's; a Wayland
  // session runs the program through XWayland.
  gdk_set_allowed_backends("x11");
  // Before GTK or the engine reads the bus address.
  SettleBusAddresses();
  // Runs while GTK starts and the settings store opens.
  std::shared_future<bool> sandbox_usable = StartSandboxProbe();
  if (!gtk_init_check(argc, argv)) return nullptr;
  g_set_prgname("orvdesk");
  gdk_set_program_class("OrvDesk");
  return std::make_unique<GtkDesktop>(std::move(sandbox_usable));
}

}  // namespace orv
