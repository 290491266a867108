// The desktop on GTK 3 and WebKitGTK: the main window holding the web view, and the
// program's system services.
#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <cstdio>
#include <vector>

#include "platform/desktop.h"
#include "platform/linux/input/gtk_clipboard_text.h"
#include "platform/linux/input/x11_hot_keys.h"
#include "platform/linux/input/x11_insertion.h"
#include "platform/linux/keys/virtual_keys.h"
#include "platform/linux/system/curl_http_transfer.h"
#include "platform/linux/system/glib_program_start.h"
#include "platform/linux/system/session_bus_address.h"
#include "platform/linux/system/sqlite_hive.h"
#include "platform/linux/system/xdg_autostart.h"
#include "platform/linux/system/xdg_folders.h"
#include "platform/linux/uno/uno_automation.h"
#include "platform/linux/wayland/kwin_windows.h"
#include "platform/linux/wayland/portal_global_shortcuts.h"
#include "platform/linux/wayland/portal_hot_keys.h"
#include "platform/linux/wayland/portal_remote_desktop.h"
#include "platform/linux/wayland/routed_keyboard.h"
#include "platform/linux/wayland/wayland_desktop.h"
#include "platform/linux/webkit/webkit_page_host.h"
#include "platform/linux/webkit/webkit_web_data.h"
#include "platform/linux/window/gtk_file_dialogs.h"
#include "platform/linux/window/gtk_shell_window.h"
#include "platform/linux/window/gtk_tray_icon.h"
#include "platform/log.h"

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
    if (!hive_) Log(LogLevel::kError, "the settings store cannot be opened");
    window_.refused_server = [this](const std::string& url) { return page_.RefusedServer(url); };
    if (InWaylandSession()) SetUpWayland();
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
  HotKeyHost& hot_keys() override {
    return portal_hot_keys_ ? static_cast<HotKeyHost&>(*portal_hot_keys_)
                            : static_cast<HotKeyHost&>(hot_keys_);
  }
  TrayIcon& tray() override { return tray_; }
  AutostartEntry& autostart() override { return autostart_; }
  WebData& web_data() override { return web_data_; }
  Keyboard& keyboard() override { return routed_keyboard_ ? *routed_keyboard_ : *keyboard_; }
  Clipboard& clipboard() override {
    return crossing_clipboard_ ? *crossing_clipboard_ : *clipboard_;
  }
  ForeignWindows& foreign_windows() override {
    return wayland_windows_ ? *wayland_windows_ : *foreign_windows_;
  }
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

  static bool InWaylandSession() {
    const char* display = g_getenv("WAYLAND_DISPLAY");
    return (display != nullptr && display[0] != '\0') ||
           g_strcmp0(g_getenv("XDG_SESSION_TYPE"), "wayland") == 0;
  }

  // The program stays an X11 client (through XWayland); what X11 cannot reach there goes
  // through the desktop portals and, on KDE, through KWin. X11 windows keep the X11 paths.
  void SetUpWayland() {
    global_shortcuts_ = CreatePortalGlobalShortcuts(hive());
    if (global_shortcuts_) {
      portal_hot_keys_ = std::make_unique<PortalHotKeys>(
          *global_shortcuts_,
          [](uint32_t virtual_key) {
            const uint32_t keysym = KeysymOfVirtualKey(virtual_key);
            const char* name = keysym != 0 ? gdk_keyval_name(keysym) : nullptr;
            return std::string(name != nullptr ? name : "");
          },
          // The ids the main window registers its two hot keys under.
          [](int32_t id) {
            return std::string(id == 1   ? "OrvDesk: show or hide the window"
                               : id == 2 ? "OrvDesk: insert the current data"
                                         : "OrvDesk hot key");
          });
    }
    portal_keyboard_ = CreatePortalKeyboard(hive());
    if (portal_keyboard_) {
      routed_keyboard_ = std::make_unique<RoutedKeyboard>(
          *keyboard_, *portal_keyboard_, [this] { return foreign_windows_->Foreground() != 0; });
    }
    kwin_windows_ = CreateKWinForeignWindows(*event_wait_);
    if (kwin_windows_) {
      wayland_windows_ = std::make_unique<WaylandForegroundWindows>(*kwin_windows_);
      crossing_clipboard_ = std::make_unique<CrossingClipboard>(CrossingClipboard::Parts{
          .x11 = *clipboard_,
          .windows = *kwin_windows_,
          .wait = *event_wait_,
          .x11_window_in_front = [this] { return foreign_windows_->Foreground() != 0; },
          .shell_window = [this] { return window_.NativeWindowId(); },
          // As the window's own Activate does, the window accepts the focus until it loses it;
          // KWin is asked directly, since a request of the window's own is refused while a
          // Wayland window has the focus.
          .activate_shell =
              [this] {
                gtk_window_set_accept_focus(GTK_WINDOW(window_.widget()), TRUE);
                kwin_windows_->Activate(window_.NativeWindowId());
              }});
    } else {
      wayland_windows_ = std::make_unique<WaylandForegroundWindows>(*foreign_windows_);
    }
    std::string missing;
    if (!global_shortcuts_) missing += "the hot keys work only while an X11 window has focus";
    if (!portal_keyboard_) {
      if (!missing.empty()) missing += "; ";
      missing += "text is inserted only into X11 windows";
    }
    if (!missing.empty()) {
      Log(LogLevel::kWarning, "this Wayland session lacks the desktop portals: " + missing);
    }
  }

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
  // Wayland sessions only.
  std::unique_ptr<GlobalShortcuts> global_shortcuts_;
  std::unique_ptr<PortalHotKeys> portal_hot_keys_;
  std::unique_ptr<Keyboard> portal_keyboard_;
  std::unique_ptr<RoutedKeyboard> routed_keyboard_;
  std::unique_ptr<ForeignWindows> kwin_windows_;
  std::unique_ptr<ForeignWindows> wayland_windows_;
  std::unique_ptr<CrossingClipboard> crossing_clipboard_;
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
