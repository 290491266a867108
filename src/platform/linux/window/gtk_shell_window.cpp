#include "platform/linux/window/gtk_shell_window.h"

#include <algorithm>
#include <optional>
#include <string>

#include "shared/utf16.h"

// X11 headers last: they define macros that clash with names above.
#include <gdk/gdkx.h>

namespace orv {

namespace {

// How long activation may take the window manager to confirm.
constexpr int kConfirmMilliseconds = 1500;

// Window managers that tile their windows: there the window asks to float (as dialogs do), so
// that it keeps the geometry the page gives it.
bool TilingWindowManager() {
  const char* name = gdk_x11_screen_get_window_manager_name(gdk_screen_get_default());
  if (name == nullptr) return false;
  for (const char* tiling : {"i3", "bspwm", "herbstluftwm", "awesome", "dwm", "xmonad", "qtile",
                             "spectrwm", "LeftWM", "Notion", "ratpoison", "stumpwm"}) {
    if (g_ascii_strcasecmp(name, tiling) == 0) return true;
  }
  return false;
}

}  // namespace

GtkShellWindow::GtkShellWindow(WebKitWebView* content, std::function<bool(const char* url)> trusted)
    : view_(content), trusted_(std::move(trusted)) {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window_), "OrvDesk");
  gtk_window_set_decorated(GTK_WINDOW(window_), FALSE);
  gtk_window_set_default_size(GTK_WINDOW(window_), 667, 222);
  tiling_wm_ = TilingWindowManager();
  if (tiling_wm_) {
    gtk_window_set_type_hint(GTK_WINDOW(window_), GDK_WINDOW_TYPE_HINT_DIALOG);
  }
  overlay_ = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(overlay_), GTK_WIDGET(view_));
  gtk_container_add(GTK_CONTAINER(window_), overlay_);
  // The page may be made as small as the page asks for.
  gtk_widget_set_size_request(GTK_WIDGET(view_), 1, 1);
  foreign_note_ = gtk_label_new(nullptr);
  gtk_widget_set_name(foreign_note_, "ForeignNote");
  gtk_widget_set_halign(foreign_note_, GTK_ALIGN_FILL);
  gtk_widget_set_valign(foreign_note_, GTK_ALIGN_START);
  gtk_widget_set_no_show_all(foreign_note_, TRUE);
  GtkCssProvider* note_css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(
      note_css, "label { background-color: #fff3b0; color: #000000; padding: 4px; }", -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(foreign_note_),
                                 GTK_STYLE_PROVIDER(note_css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(note_css);
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay_), foreign_note_);
  gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(overlay_), foreign_note_, TRUE);

  css_ = gtk_css_provider_new();
  gtk_style_context_add_provider(gtk_widget_get_style_context(window_), GTK_STYLE_PROVIDER(css_),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  SetColor(0xFFFFFF);

  g_signal_connect(window_, "delete-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                     static_cast<GtkShellWindow*>(self)->Close();
                     return TRUE;
                   }),
                   this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(OnConfigure), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(OnWindowState), this);
  g_signal_connect(window_, "map-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) {
                     ++static_cast<GtkShellWindow*>(self)->maps_;
                     return FALSE;
                   }),
                   this);
  g_signal_connect(window_, "size-allocate", G_CALLBACK(OnSizeAllocate), this);
  g_signal_connect(window_, "focus-out-event", G_CALLBACK(OnFocusOut), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(OnLoadChanged), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(OnLoadFailed), this);
  g_signal_connect(view_, "notify::estimated-load-progress",
                   G_CALLBACK(+[](GObject*, GParamSpec*, gpointer self) {
                     auto handler = static_cast<GtkShellWindow*>(self)->on_load_progress;
                     if (handler) handler();
                   }),
                   this);

  // The sizing border: a press near an edge, seen before the page sees it.
  edge_gesture_ = gtk_gesture_multi_press_new(window_);
  gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(edge_gesture_),
                                             GTK_PHASE_CAPTURE);
  g_signal_connect(edge_gesture_, "pressed", G_CALLBACK(OnEdgePress), this);
  AddEdgeGrips();
  config_read_ = g_cancellable_new();
}

GtkShellWindow::~GtkShellWindow() {
  if (failed_report_ != 0) g_source_remove(failed_report_);
  StopAttemptTimer();
  RemoveSplash();
  g_cancellable_cancel(config_read_);
  g_object_unref(config_read_);
  g_signal_handlers_disconnect_by_data(view_, this);
  g_object_unref(edge_gesture_);
  g_object_unref(css_);
  if (window_ != nullptr) gtk_widget_destroy(window_);
}

void GtkShellWindow::Show() {
  // A maximised window leaves the panels free: no taller than the work area.
  GdkGeometry hints{};
  hints.max_width = G_MAXSHORT;
  hints.max_height = Screen().work_area_height;
  if (hints.max_height > 0) {
    gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &hints, GDK_HINT_MAX_SIZE);
  }
  MapAtKnownPlace();
}

void GtkShellWindow::Close() {
  if (closed_) return;
  closed_ = true;
  if (on_closing) on_closing();
  gtk_widget_hide(window_);
  gtk_main_quit();
}

uint64_t GtkShellWindow::NativeWindowId() const {
  GdkWindow* w = gtk_widget_get_window(window_);
  return w != nullptr && GDK_IS_X11_WINDOW(w) ? gdk_x11_window_get_xid(w) : 0;
}

void GtkShellWindow::Hide() {
  // Where it was stays the place it comes back to.
  if (OnScreen()) known_ = Bounds();
  gtk_widget_hide(window_);
}

void GtkShellWindow::Minimize() {
  if (OnScreen()) known_ = Bounds();
  if (!gtk_widget_get_visible(window_)) MapAtKnownPlace();
  gtk_window_iconify(GTK_WINDOW(window_));
}

void GtkShellWindow::SetKeepAbove(bool above) {
  gtk_window_set_keep_above(GTK_WINDOW(window_), above);
  if (!gtk_widget_get_visible(window_)) MapAtKnownPlace();
}

void GtkShellWindow::BeginMoveDrag() {
  GdkDisplay* display = gtk_widget_get_display(window_);
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  GdkWindow* root = gdk_screen_get_root_window(gtk_widget_get_screen(window_));
  auto pressed_button = [&](int* x, int* y) {
    GdkModifierType mask = static_cast<GdkModifierType>(0);
    gdk_window_get_device_position(root, pointer, x, y, &mask);
    if (mask & GDK_BUTTON1_MASK) return 1;
    if (mask & GDK_BUTTON2_MASK) return 2;
    if (mask & GDK_BUTTON3_MASK) return 3;
    return 0;
  };
  int x = 0;
  int y = 0;
  int button = pressed_button(&x, &y);
  if (button == 0 || !gtk_widget_get_mapped(window_)) return;  // nothing to drag with
  gtk_window_begin_move_drag(GTK_WINDOW(window_), button, x, y, gtk_get_current_event_time());
  // The window manager moves the window until the button is released.
  while (pressed_button(&x, &y) != 0) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    g_usleep(2000);
  }
  // Let the last configure arrive.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

void GtkShellWindow::Activate() {
  // A hidden window stays hidden (it is shown from the tray or by pin).
  if (!gtk_widget_get_visible(window_)) return;
  // A minimised window comes back at the geometry it was given while minimised: a size asked
  // for then may be lost when the window manager restores the window.
  if (iconified_) MapAtKnownPlace();
  gtk_window_set_accept_focus(GTK_WINDOW(window_), TRUE);
  GdkWindow* w = gtk_widget_get_window(window_);
  guint32 time = w != nullptr ? gdk_x11_get_server_time(w) : GDK_CURRENT_TIME;
  gtk_window_present_with_time(GTK_WINDOW(window_), time);
  WaitFor([&] { return IsForeground(); }, kConfirmMilliseconds);
}

bool GtkShellWindow::IsForeground() const {
  GdkWindow* own = gtk_widget_get_window(window_);
  if (own == nullptr) return false;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GdkWindow* active = gdk_screen_get_active_window(gtk_widget_get_screen(window_));
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (active == nullptr) return false;
  bool front = active == own;
  g_object_unref(active);
  return front;
}

void GtkShellWindow::SetTakesFocusOnClick(bool takes) {
  takes_focus_on_click_ = takes;
  gtk_window_set_accept_focus(GTK_WINDOW(window_), takes);
  gtk_window_set_focus_on_map(GTK_WINDOW(window_), takes);
}

gboolean GtkShellWindow::OnFocusOut(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<GtkShellWindow*>(data);
  // The keyboard was given by Activate for this once.
  if (!self->takes_focus_on_click_) {
    gtk_window_set_accept_focus(GTK_WINDOW(self->window_), FALSE);
  }
  return FALSE;
}

void GtkShellWindow::ReloadPage() {
  webkit_web_view_reload(view_);
}

void GtkShellWindow::CopyPageSelection() {
  webkit_web_view_execute_editing_command(view_, WEBKIT_EDITING_COMMAND_COPY);
}

void GtkShellWindow::ReportPageConfig(std::optional<std::u16string> text) {
  // A copy: the handler may reset on_page_config while it runs.
  std::function<void(std::optional<std::u16string>)> handler = on_page_config;
  if (handler) handler(std::move(text));
}

gboolean GtkShellWindow::OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*,
                                      gpointer data) {
  auto* self = static_cast<GtkShellWindow*>(data);
  // Without a listener the engine shows its own error page as usual.
  if (!self->on_page_config) return FALSE;
  if (self->load_state_ != LoadState::kFailed && self->failed_report_ == 0) {
    self->failed_report_ = g_idle_add(
        +[](gpointer data) -> gboolean {
          auto* self = static_cast<GtkShellWindow*>(data);
          self->failed_report_ = 0;
          self->ReportPageConfig(std::nullopt);
          return G_SOURCE_REMOVE;
        },
        self);
  }
  self->load_state_ = LoadState::kFailed;
  // No error page: its load would be one more navigation for the same attempt.
  return TRUE;
}

void GtkShellWindow::StopAttemptTimer() {
  if (attempt_timer_ != 0) g_source_remove(attempt_timer_);
  attempt_timer_ = 0;
}

void GtkShellWindow::ShowForeignNote(const char* uri) {
  if (uri == nullptr || (trusted_ && trusted_(uri))) {
    gtk_widget_hide(foreign_note_);
    return;
  }
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
  std::string origin = uri;
  if (parsed != nullptr && g_uri_get_host(parsed) != nullptr) {
    origin = std::string(g_uri_get_scheme(parsed)) + "://" + g_uri_get_host(parsed);
    if (g_uri_get_port(parsed) > 0) origin += ":" + std::to_string(g_uri_get_port(parsed));
  }
  if (parsed != nullptr) g_uri_unref(parsed);
  std::string text = "Not the application's server: " + origin;
  gtk_label_set_text(GTK_LABEL(foreign_note_), text.c_str());
  gtk_widget_show(foreign_note_);
}

void GtkShellWindow::OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<GtkShellWindow*>(data);
  if (event == WEBKIT_LOAD_STARTED) {
    self->load_state_ = LoadState::kLoading;
    self->StopAttemptTimer();
    if (self->on_page_config && self->attempt_timeout_ms > 0) {
      // The engine waits for a silent server far longer than anyone looks at a start panel.
      // Stopping the load makes the engine report it as failed (cancelled), which is then
      // counted like any failed load.
      self->attempt_timer_ = g_timeout_add(
          self->attempt_timeout_ms,
          +[](gpointer data) -> gboolean {
            auto* self = static_cast<GtkShellWindow*>(data);
            self->attempt_timer_ = 0;
            if (self->on_page_config && self->load_state_ == LoadState::kLoading) {
              webkit_web_view_stop_loading(self->view_);
            }
            return G_SOURCE_REMOVE;
          },
          self);
    }
    return;
  }
  if (event == WEBKIT_LOAD_COMMITTED) {
    self->ShowForeignNote(webkit_web_view_get_uri(view));
    return;
  }
  if (event != WEBKIT_LOAD_FINISHED) return;
  self->StopAttemptTimer();
  bool failed = self->load_state_ == LoadState::kFailed;
  self->load_state_ = LoadState::kIdle;
  // The failed load has been reported at its failure.
  if (failed || !self->on_page_config) return;
  const char* uri = webkit_web_view_get_uri(view);
  if (!self->trusted_ || !self->trusted_(uri)) {
    self->ReportPageConfig(std::nullopt);
    return;
  }
  webkit_web_view_evaluate_javascript(
      view, "String(orv)", -1, nullptr, nullptr, self->config_read_,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        GError* error = nullptr;
        JSCValue* value =
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (error != nullptr && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
          g_error_free(error);
          return;  // the window is gone
        }
        auto* self = static_cast<GtkShellWindow*>(data);
        std::optional<std::u16string> text;
        if (value != nullptr) {
          gchar* s = jsc_value_to_string(value);
          if (s != nullptr) text = Utf8ToUtf16(s);
          g_free(s);
          g_object_unref(value);
        }
        g_clear_error(&error);
        self->ReportPageConfig(std::move(text));
      },
      self);
}

}  // namespace orv
