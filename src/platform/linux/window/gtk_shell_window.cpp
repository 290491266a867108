#include "platform/linux/window/gtk_shell_window.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "platform/linux/system/glib_ptr.h"
#include "platform/shell_texts.h"
#include "shared/utf16.h"

// X11 headers last: they define macros that clash with names above.
#include <gdk/gdkx.h>

namespace orv {

namespace {

// How long activation may take the window manager to confirm.
constexpr int kConfirmMilliseconds = 1500;
// How long a window manager may take to answer a request to minimise.
constexpr int kMinimizeMilliseconds = 3000;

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
  GObjectHandle<GtkCssProvider> note_css(gtk_css_provider_new());
  gtk_css_provider_load_from_data(
      note_css.get(), "label { background-color: #fff3b0; color: #000000; padding: 4px; }", -1,
      nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(foreign_note_),
                                 GTK_STYLE_PROVIDER(note_css.get()),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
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
  // Changes of WM_STATE: the window manager's answer to a request to minimise.
  gtk_widget_add_events(window_, GDK_PROPERTY_CHANGE_MASK);
  g_signal_connect(window_, "property-notify-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEventProperty* event, gpointer self) {
                     if (event->atom == gdk_atom_intern_static_string("WM_STATE")) {
                       ++static_cast<GtkShellWindow*>(self)->wm_state_changes_;
                     }
                     return FALSE;
                   }),
                   this);
  g_signal_connect(window_, "size-allocate", G_CALLBACK(OnSizeAllocate), this);
  g_signal_connect(window_, "focus-out-event", G_CALLBACK(OnFocusOut), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(OnLoadChanged), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(OnLoadFailed), this);
  // The engine policy's own handler (no error page) runs before the one above and ends the
  // signal; the failure's kind is read here, before any handler runs.
  load_failed_signal_ = g_signal_lookup("load-failed", WEBKIT_TYPE_WEB_VIEW);
  load_failed_hook_ =
      g_signal_add_emission_hook(load_failed_signal_, 0, OnLoadFailedHook, this, nullptr);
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
  g_signal_remove_emission_hook(load_failed_signal_, load_failed_hook_);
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
  hidden_for_minimize_ = false;
  // Where it was stays the place it comes back to.
  if (OnScreen()) known_ = Bounds();
  gtk_widget_hide(window_);
}

void GtkShellWindow::Minimize() {
  if (OnScreen()) known_ = Bounds();
  if (!gtk_widget_get_visible(window_)) MapAtKnownPlace();
  // The window manager answers by writing WM_STATE: Iconic when it has minimised the window;
  // Normal again when it refuses (i3), or Withdrawn when it lets go of the window instead
  // (older i3), which nothing would then bring back. No answer at all within the bound counts
  // as a refusal.
  uint64_t before = wm_state_changes_;
  gtk_window_iconify(GTK_WINDOW(window_));
  WaitFor([&] { return wm_state_changes_ != before || MinimizedByWindowManager(); },
          kMinimizeMilliseconds);
  if (MinimizedByWindowManager()) return;
  // Refused: the window leaves the screen all the same, hidden, and comes back as a minimised
  // one would; it is mapped again in the normal state, not as an icon.
  Hide();
  gtk_window_deiconify(GTK_WINDOW(window_));
  iconified_ = false;
  hidden_for_minimize_ = true;
}

void GtkShellWindow::SetKeepAbove(bool above) {
  keep_above_ = above;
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
  // A hidden window stays hidden (it is shown from the tray or by pin); one hidden in place of
  // minimising comes back as a minimised one does.
  if (hidden_for_minimize_) MapAtKnownPlace();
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
  // A hidden or minimised window is never in front, whatever _NET_ACTIVE_WINDOW still names
  // (openbox keeps naming a window that was active when it was hidden).
  if (own == nullptr || !OnScreen()) return false;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GObjectHandle<GdkWindow> active(gdk_screen_get_active_window(gtk_widget_get_screen(window_)));
  G_GNUC_END_IGNORE_DEPRECATIONS
  return active.get() == own;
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

void GtkShellWindow::ReportAttempt(const PageAttempt& attempt) {
  // A copy: the handler may reset on_page_attempt while it runs.
  std::function<void(const PageAttempt&)> handler = on_page_attempt;
  if (handler) handler(attempt);
}

namespace {

// What kind of failure the engine's error is. The network's errors come as GIO's own.
PageAttempt::Outcome FailureKind(const GError* error) {
  if (error == nullptr) return PageAttempt::kFailed;
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED)) {
    return PageAttempt::kConnectionRefused;
  }
  if (error->domain == G_RESOLVER_ERROR) return PageAttempt::kNameNotResolved;
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT)) return PageAttempt::kTimedOut;
  return PageAttempt::kFailed;
}

}  // namespace

gboolean GtkShellWindow::OnLoadFailedHook(GSignalInvocationHint*, guint count, const GValue* values,
                                          gpointer data) {
  auto* self = static_cast<GtkShellWindow*>(data);
  if (count >= 4 && g_value_get_object(&values[0]) == self->view_) {
    OnLoadFailed(self->view_, WEBKIT_LOAD_STARTED,
                 const_cast<gchar*>(g_value_get_string(&values[2])),
                 static_cast<GError*>(g_value_get_boxed(&values[3])), self);
  }
  return TRUE;  // stays for the next load
}

gboolean GtkShellWindow::OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                                      gpointer data) {
  auto* self = static_cast<GtkShellWindow*>(data);
  // Without a listener the engine shows its own error page as usual.
  if (!self->on_page_attempt) return FALSE;
  if (self->load_state_ != LoadState::kFailed && self->failed_report_ == 0) {
    PageAttempt& a = self->attempt_;
    if (uri != nullptr) a.address = uri;
    // The bound's stop reaches the engine as a cancelled load.
    a.outcome = self->timed_out_ ? PageAttempt::kTimedOut : FailureKind(error);
    a.detail = error != nullptr ? error->message : "";
    // A server's address the shell itself would not load (its navigation was refused).
    if (a.outcome == PageAttempt::kFailed && self->refused_server) {
      if (std::optional<PageAttempt> refused = self->refused_server(a.address)) a = *refused;
    }
    self->failed_report_ = g_idle_add(
        +[](gpointer data) -> gboolean {
          auto* self = static_cast<GtkShellWindow*>(data);
          self->failed_report_ = 0;
          self->ReportAttempt(self->attempt_);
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
  std::string text = FillIn(Tr("Not the application's server: %1"), {origin});
  gtk_label_set_text(GTK_LABEL(foreign_note_), text.c_str());
  gtk_widget_show(foreign_note_);
}

void GtkShellWindow::OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<GtkShellWindow*>(data);
  if (event == WEBKIT_LOAD_STARTED) {
    self->load_state_ = LoadState::kLoading;
    self->StopAttemptTimer();
    self->timed_out_ = false;
    if (self->failed_report_ == 0) {
      self->attempt_ = PageAttempt{};
      if (const char* uri = webkit_web_view_get_uri(view)) self->attempt_.address = uri;
    }
    if (self->on_page_attempt && self->attempt_timeout_ms > 0) {
      // The engine waits for a silent server far longer than anyone looks at a start panel.
      // Stopping the load makes the engine report it as failed (cancelled), which is then
      // reported as timed out and counted like any failed load.
      self->attempt_timer_ = g_timeout_add(
          self->attempt_timeout_ms,
          +[](gpointer data) -> gboolean {
            auto* self = static_cast<GtkShellWindow*>(data);
            self->attempt_timer_ = 0;
            if (self->on_page_attempt && self->load_state_ == LoadState::kLoading) {
              self->timed_out_ = true;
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
  if (failed || !self->on_page_attempt) return;
  const char* uri = webkit_web_view_get_uri(view);
  PageAttempt& a = self->attempt_;
  if (uri == nullptr || uri[0] == '\0') {
    // The navigation was refused before anything loaded: the view shows nothing.
    std::optional<PageAttempt> refused =
        self->refused_server ? self->refused_server(a.address) : std::nullopt;
    self->ReportAttempt(refused.value_or(PageAttempt{
        .outcome = PageAttempt::kFailed, .address = a.address, .detail = "not loaded"}));
    return;
  }
  a.outcome = PageAttempt::kLoaded;
  a.address = uri;
  WebKitWebResource* main = webkit_web_view_get_main_resource(view);
  WebKitURIResponse* response = main != nullptr ? webkit_web_resource_get_response(main) : nullptr;
  if (response != nullptr)
    a.http_status = static_cast<int>(webkit_uri_response_get_status_code(response));
  if (!self->trusted_ || !self->trusted_(uri)) {
    a.outcome = PageAttempt::kNotTrusted;
    self->ReportAttempt(a);
    return;
  }
  // The attempt goes with the read: a load that starts meanwhile has its own.
  struct Read {
    GtkShellWindow* self;
    PageAttempt attempt;
  };
  webkit_web_view_evaluate_javascript(
      view, "String(orv)", -1, nullptr, nullptr, self->config_read_,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Read> read(static_cast<Read*>(data));
        GError* raw_error = nullptr;
        GObjectHandle<JSCValue> value(webkit_web_view_evaluate_javascript_finish(
            WEBKIT_WEB_VIEW(source), result, &raw_error));
        GErrorHandle error(raw_error);
        if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
          return;  // the window is gone
        }
        if (value) {
          GText s(jsc_value_to_string(value.get()));
          if (s) read->attempt.config = Utf8ToUtf16(s.get());
        }
        read->self->ReportAttempt(read->attempt);
      },
      new Read{self, a});
}

}  // namespace orv
