// The main window's geometry: the monitors, exact bounds in one request to the window manager,
// maximising, and showing the window again at the place it was given.
#include <algorithm>

#include "platform/linux/system/main_loop_wait.h"
#include "platform/linux/window/gtk_shell_window.h"

// X11 headers last: they define macros that clash with names above.
#include <gdk/gdkx.h>

namespace orv {

namespace {

// How long a geometry or state change may take the window manager to confirm.
constexpr int kConfirmMilliseconds = 1500;
// A window manager that answers a request with a geometry of its own sends its notifications
// together; this long without another one, its answer is complete.
constexpr gint64 kAnswerQuietMicroseconds = 150 * 1000;

WindowBounds ToBounds(const GdkRectangle& r) {
  return {r.x, r.y, r.width, r.height};
}

constexpr long kWithdrawnState = 0;
constexpr long kIconicState = 3;

// The window's ICCCM state as the window manager sets it in WM_STATE: Withdrawn when it has
// none (the window manager has let go of the window, or never managed it).
long WindowManagerState(GdkWindow* w) {
  if (w == nullptr || !GDK_IS_X11_WINDOW(w)) return kWithdrawnState;
  GdkDisplay* display = gdk_window_get_display(w);
  Atom wm_state = gdk_x11_get_xatom_by_name_for_display(display, "WM_STATE");
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  gdk_x11_display_error_trap_push(display);
  int status =
      XGetWindowProperty(gdk_x11_display_get_xdisplay(display), gdk_x11_window_get_xid(w), wm_state,
                         0, 2, False, wm_state, &type, &format, &count, &after, &data);
  gdk_x11_display_error_trap_pop_ignored(display);
  long state = kWithdrawnState;
  if (status == Success && type == wm_state && format == 32 && count >= 1) {
    state = reinterpret_cast<const long*>(data)[0];
  }
  if (data != nullptr) XFree(data);
  return state;
}

// Whether a window manager still manages the window: its WM_STATE is there and not Withdrawn.
// After a hide the window manager removes it (or sets Withdrawn) once it has let go of the
// window.
bool ManagedByWindowManager(GdkWindow* w) {
  return WindowManagerState(w) != kWithdrawnState;
}

}  // namespace

ScreenSize GtkShellWindow::Screen() const {
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
  if (monitor == nullptr) return {};
  GdkRectangle geometry;
  GdkRectangle work;
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &work);
  ScreenSize size{geometry.width, geometry.height, work.height, geometry.x, geometry.y, work.y, {}};
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
    GdkRectangle r;
    gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &r);
    size.monitors.push_back(ToBounds(r));
  }
  return size;
}

bool GtkShellWindow::MinimizedByWindowManager() const {
  return WindowManagerState(gtk_widget_get_window(window_)) == kIconicState;
}

bool GtkShellWindow::OnScreen() const {
  GdkWindow* w = gtk_widget_get_window(window_);
  return gtk_widget_get_mapped(window_) && w != nullptr && !iconified_ &&
         (gdk_window_get_state(w) & GDK_WINDOW_STATE_WITHDRAWN) == 0;
}

WindowBounds GtkShellWindow::Bounds() const {
  GdkWindow* w = gtk_widget_get_window(window_);
  if (w != nullptr && OnScreen()) {
    int x = 0;
    int y = 0;
    gdk_window_get_origin(w, &x, &y);
    return {x, y, gdk_window_get_width(w), gdk_window_get_height(w)};
  }
  // Hidden or minimised: the geometry it comes back with.
  if (known_) return *known_;
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
  gtk_window_get_size(GTK_WINDOW(window_), &width, &height);
  return {x, y, width, height};
}

void GtkShellWindow::SetBounds(const WindowBounds& b) {
  known_ = b;
  own_max_restore_.reset();
  // GTK's own idea of the size and place, for the next map.
  gtk_window_resize(GTK_WINDOW(window_), std::max(1, b.width), std::max(1, b.height));
  if (!OnScreen()) {
    gtk_window_move(GTK_WINDOW(window_), b.left, b.top);
    return;
  }
  RequestBounds(b);
}

void GtkShellWindow::RequestBounds(const WindowBounds& b) {
  const WindowBounds before_request = Bounds();
  if (before_request == b) return;
  // Place and size in one request: a window manager that keeps windows on the screen judges
  // the new place with the new size (a move alone would be judged with the old one).
  uint64_t before = configures_;
  gdk_window_move_resize(gtk_widget_get_window(window_), b.left, b.top, std::max(1, b.width),
                         std::max(1, b.height));
  WaitFor(
      [&] {
        if (Bounds() == b) return true;
        // The window manager has answered with a geometry of its own (a minimum size, a place
        // kept on the screen): done once its notifications have stopped. A notification that
        // leaves the window where it was is an earlier change arriving late, not the answer.
        return configures_ != before && Bounds() != before_request &&
               g_get_monotonic_time() - last_configure_ > kAnswerQuietMicroseconds;
      },
      kConfirmMilliseconds);
}

std::optional<WindowBounds> GtkShellWindow::WorkAreaAtWindow() const {
  GdkDisplay* display = gtk_widget_get_display(window_);
  GdkWindow* w = gtk_widget_get_window(window_);
  GdkMonitor* monitor = w != nullptr ? gdk_display_get_monitor_at_window(display, w)
                                     : gdk_display_get_primary_monitor(display);
  if (monitor == nullptr) return std::nullopt;
  GdkRectangle work;
  gdk_monitor_get_workarea(monitor, &work);
  return ToBounds(work);
}

void GtkShellWindow::SetMaximized(bool maximized) {
  if (maximized == maximized_ && maximized == wants_max_) return;
  wants_max_ = maximized;
  GdkScreen* screen = gtk_widget_get_screen(window_);
  // A tiling window manager may name the maximised states among those it supports (i3 does
  // since 4.23, to mark its tiled windows) and still leave a floating window as it is when
  // asked to maximise it.
  bool offered = !tiling_wm_ &&
                 gdk_x11_screen_supports_net_wm_hint(
                     screen, gdk_atom_intern_static_string("_NET_WM_STATE_MAXIMIZED_VERT")) &&
                 gdk_x11_screen_supports_net_wm_hint(
                     screen, gdk_atom_intern_static_string("_NET_WM_STATE_MAXIMIZED_HORZ"));
  if (!offered || own_max_restore_) {
    // A window manager without maximising (a tiling one): the window covers the work area of
    // its monitor, and goes back to its geometry from before.
    if (maximized) {
      std::optional<WindowBounds> area = WorkAreaAtWindow();
      if (!area) return;
      WindowBounds before = Bounds();
      SetBounds(*area);
      own_max_restore_ = before;
      maximized_ = true;
    } else {
      WindowBounds before = *own_max_restore_;
      maximized_ = false;
      SetBounds(before);
    }
    ShowEdgeGrips();
    return;
  }
  if (maximized) {
    gtk_window_maximize(GTK_WINDOW(window_));
  } else {
    gtk_window_unmaximize(GTK_WINDOW(window_));
  }
  if (!OnScreen()) return;  // hidden: the state goes with the next map
  // The window manager reports the state first and the new size after it: a maximised
  // window counts as applied once it also covers its monitor's work area.
  std::optional<WindowBounds> area;
  if (maximized) area = WorkAreaAtWindow();
  WaitFor([&] { return maximized_ == maximized && (!area || Bounds() == *area); },
          kConfirmMilliseconds);
}

void GtkShellWindow::MapAtKnownPlace() {
  bool was_visible = gtk_widget_get_visible(window_);
  if (was_visible && !iconified_) return;
  hidden_for_minimize_ = false;
  placing_ = true;
  if (!was_visible) {
    // GTK forgets keep-above when the window manager drops it at the withdrawal: the map asks
    // for it again.
    gtk_window_set_keep_above(GTK_WINDOW(window_), keep_above_);
    // The place and size go with the map request; a window manager may still pick another.
    if (known_) {
      gtk_window_move(GTK_WINDOW(window_), known_->left, known_->top);
      gtk_window_resize(GTK_WINDOW(window_), std::max(1, known_->width),
                        std::max(1, known_->height));
    }
    // A window hidden a moment ago may still be managed: a window manager that gets the map
    // request before it has let go of the window takes it for the window it still holds and
    // drops it, and the window stays unmapped. As the window manager conventions ask, the map
    // waits until the withdrawal is complete.
    WaitFor([&] { return !ManagedByWindowManager(gtk_widget_get_window(window_)); },
            kConfirmMilliseconds);
    uint64_t before = configures_;
    uint64_t maps_before = maps_;
    gtk_widget_show_all(window_);
    // GTK counts the window as shown at once; it is on the screen once the X server says so.
    WaitFor([&] { return OnScreen() && maps_ != maps_before && configures_ != before; },
            kConfirmMilliseconds);
    GdkWindow* w = gtk_widget_get_window(window_);
    if (w != nullptr && (gdk_window_get_state(w) & GDK_WINDOW_STATE_WITHDRAWN) != 0) {
      // Hidden while the window manager was still changing its state, GTK may leave it
      // unmapped: map it once more.
      gdk_window_show(w);
      WaitFor([&] { return OnScreen() && maps_ != maps_before; }, kConfirmMilliseconds);
    } else if (w != nullptr && maps_ == maps_before) {
      // The window manager did not map it (it dropped the request): ask once more.
      XMapWindow(GDK_WINDOW_XDISPLAY(w), GDK_WINDOW_XID(w));
      WaitFor([&] { return maps_ != maps_before; }, kConfirmMilliseconds);
    }
  } else {
    gtk_window_deiconify(GTK_WINDOW(window_));
    WaitFor([&] { return OnScreen(); }, kConfirmMilliseconds);
  }
  // Whatever the window manager chose, the window goes back to its own state and geometry (a
  // maximised window keeps the work area): a window manager may map it in the state it had
  // before it was hidden.
  if (OnScreen() && !wants_max_ && maximized_ && !own_max_restore_) {
    gtk_window_unmaximize(GTK_WINDOW(window_));
    WaitFor([&] { return !maximized_; }, kConfirmMilliseconds);
  }
  // Maximised by the program itself, the window's geometry is the work area it was given.
  if (known_ && OnScreen() && (!wants_max_ || own_max_restore_)) RequestBounds(*known_);
  ReapplyStates();
  placing_ = false;
}

void GtkShellWindow::ReapplyStates() {
  GdkWindow* w = gtk_widget_get_window(window_);
  if (w == nullptr || !OnScreen()) return;
  GdkScreen* screen = gtk_widget_get_screen(window_);
  // Window managers drop the maximised state of a withdrawn window too.
  if (wants_max_ && !maximized_ && !own_max_restore_) {
    gtk_window_maximize(GTK_WINDOW(window_));
    std::optional<WindowBounds> area = WorkAreaAtWindow();
    WaitFor([&] { return maximized_ && (!area || Bounds() == *area); }, kConfirmMilliseconds);
  }
  bool above = (gdk_window_get_state(w) & GDK_WINDOW_STATE_ABOVE) != 0;
  if (above == keep_above_) return;
  gtk_window_set_keep_above(GTK_WINDOW(window_), keep_above_);
  // Where the window manager offers keep-above, the state is on the window when this returns.
  if (gdk_x11_screen_supports_net_wm_hint(screen,
                                          gdk_atom_intern_static_string("_NET_WM_STATE_ABOVE"))) {
    WaitFor(
        [&] {
          GdkWindow* now = gtk_widget_get_window(window_);
          return now == nullptr ||
                 ((gdk_window_get_state(now) & GDK_WINDOW_STATE_ABOVE) != 0) == keep_above_;
        },
        kConfirmMilliseconds);
  }
}

void GtkShellWindow::WaitFor(const std::function<bool()>& done, int milliseconds) {
  // Conditions here also read the clock and the window system's state directly: the loop
  // turns every millisecond besides its events.
  RunMainLoopUntil(done, milliseconds, 1);
}

gboolean GtkShellWindow::OnConfigure(GtkWidget*, GdkEventConfigure*, gpointer data) {
  auto* self = static_cast<GtkShellWindow*>(data);
  ++self->configures_;
  self->last_configure_ = g_get_monotonic_time();
  self->ApplyShape();
  // Places the window manager picks while the window is put back are not the window's.
  if (self->placing_ || !self->OnScreen()) return FALSE;
  WindowBounds now = self->Bounds();
  if (!self->maximized_ && !self->wants_max_) self->known_ = now;
  if (self->on_configure) self->on_configure(now);
  return FALSE;
}

gboolean GtkShellWindow::OnWindowState(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto* self = static_cast<GtkShellWindow*>(data);
  if (!self->own_max_restore_) {
    self->maximized_ = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  }
  self->iconified_ = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  self->ShowEdgeGrips();
  // The window manager took keep-above away from a window on the screen (some drop it on a
  // restore or a state change): asked for again, so that the window keeps what the program
  // holds it to have. While the window is being put back, MapAtKnownPlace does this itself.
  bool above_dropped = (event->changed_mask & GDK_WINDOW_STATE_ABOVE) != 0 &&
                       (event->new_window_state & GDK_WINDOW_STATE_ABOVE) == 0;
  if (above_dropped && self->keep_above_ && !self->placing_ && self->OnScreen()) {
    gtk_window_set_keep_above(GTK_WINDOW(self->window_), TRUE);
  }
  return FALSE;
}

}  // namespace orv
