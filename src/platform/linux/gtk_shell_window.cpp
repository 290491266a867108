/*
 * Builds and drives the undecorated GTK main window around a WebKit view, with an optional start
 * panel and a separate splash window on top. The window manager acts asynchronously, so the
 * setters for geometry, state and focus send a request and then turn the main loop in WaitFor
 * until the window's reported state matches or time runs out. That state comes back through the
 * signal handlers, which also keep the rounded shape in step with the size. Page loads run through
 * a small state machine in OnLoadChanged and OnLoadFailed that delivers the page's configuration,
 * or its absence, through on_page_config. Callbacks can therefore run inside calls that look
 * blocking, and timers, idles and script results have to be cancelled before the object goes.
 */
#include "platform/linux/gtk_shell_window.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

#include "platform/utf16.h"

// X11 headers last: they define macros that clash with names above.
#include <gdk/gdkx.h>

namespace orv {

namespace {

// How long a geometry or state change may take the window manager to confirm.
constexpr int kConfirmMilliseconds = 1500;
// The width of the sizing border's grip along each edge.
constexpr double kEdgeGrip = 6;

// Returning GDK_FILTER_CONTINUE hands each X event on to GDK unchanged, so installing this filter
// alters no event handling.
GdkFilterReturn PassEverything(GdkXEvent*, GdkEvent*, gpointer) {
  return GDK_FILTER_CONTINUE;
}

// The region of a rounded rectangle whose corner ellipse is `corner` wide and high.
cairo_region_t* RoundedRegion(int width, int height, int corner) {
  // The mask has one bit per pixel because a window shape knows only inside and outside. A new
  // image surface starts cleared, so only the filled path ends up in the region. Width, height and
  // corner must be above zero: a zero radius would give cairo a scale it cannot invert and put the
  // context into an error state.
  cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A1, width, height);
  cairo_t* cr = cairo_create(mask);
  // The corner is a full ellipse, so half of it is the radius, capped at half the side so that
  // opposite arcs cannot overlap. A corner of 20 on a 100 by 12 window gives rx = 10 and ry = 6.
  double rx = std::min(corner / 2.0, width / 2.0);
  double ry = std::min(corner / 2.0, height / 2.0);
  // The arcs run clockwise from the top right, and cairo joins each to the previous one with a
  // straight line, which forms the sides. Each is a unit circle stretched by the scale; restoring
  // drops the scale but keeps the path, since the path is not part of the saved state.
  cairo_new_path(cr);
  cairo_save(cr);
  cairo_translate(cr, width - rx, ry);
  cairo_scale(cr, rx, ry);
  cairo_arc(cr, 0, 0, 1, -M_PI / 2, 0);
  cairo_restore(cr);
  cairo_save(cr);
  cairo_translate(cr, width - rx, height - ry);
  cairo_scale(cr, rx, ry);
  cairo_arc(cr, 0, 0, 1, 0, M_PI / 2);
  cairo_restore(cr);
  cairo_save(cr);
  cairo_translate(cr, rx, height - ry);
  cairo_scale(cr, rx, ry);
  cairo_arc(cr, 0, 0, 1, M_PI / 2, M_PI);
  cairo_restore(cr);
  cairo_save(cr);
  cairo_translate(cr, rx, ry);
  cairo_scale(cr, rx, ry);
  cairo_arc(cr, 0, 0, 1, M_PI, 3 * M_PI / 2);
  cairo_restore(cr);
  cairo_close_path(cr);
  cairo_set_source_rgba(cr, 0, 0, 0, 1);
  cairo_fill(cr);
  cairo_destroy(cr);
  cairo_region_t* region = gdk_cairo_region_create_from_surface(mask);
  cairo_surface_destroy(mask);
  return region;
}

// A corner of zero or less passes a null region, which removes an earlier shape and makes the
// window a plain rectangle again. An unrealized window or an empty size is left alone.
void ShapeWindow(GdkWindow* window, int width, int height, int corner) {
  if (window == nullptr || width <= 0 || height <= 0) return;
  if (corner <= 0) {
    gdk_window_shape_combine_region(window, nullptr, 0, 0);
    return;
  }
  cairo_region_t* region = RoundedRegion(width, height, corner);
  gdk_window_shape_combine_region(window, region, 0, 0);
  cairo_region_destroy(region);
}

// The hand cursor over a button made of an event box: its input window is the child window
// of the parent's window that belongs to it.
void SetHandCursor(GtkWidget* box, gpointer) {
  // Cursor lookup by name returns null when the cursor theme has no such cursor; the button then
  // keeps the default pointer.
  GdkCursor* hand = gdk_cursor_new_from_name(gtk_widget_get_display(box), "pointer");
  if (hand == nullptr) return;
  for (GList* c = gdk_window_peek_children(gtk_widget_get_window(box)); c != nullptr; c = c->next) {
    // The user data of a GDK window is the widget it belongs to, which tells this box's input
    // window from its siblings under the same parent.
    gpointer owner = nullptr;
    gdk_window_get_user_data(GDK_WINDOW(c->data), &owner);
    if (owner == box) gdk_window_set_cursor(GDK_WINDOW(c->data), hand);
  }
  g_object_unref(hand);
}

}  // namespace

// Nothing is shown here: the window is built, wired to its signals and left hidden until Show. The
// handlers carry a raw pointer to this object, so the destructor has to undo those that could
// outlive it.
GtkShellWindow::GtkShellWindow(WebKitWebView* content, std::function<bool(const char* url)> trusted)
    : view_(content), trusted_(std::move(trusted)) {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window_), "OrvDesk");
  gtk_window_set_decorated(GTK_WINDOW(window_), FALSE);
  gtk_window_set_default_size(GTK_WINDOW(window_), 667, 222);
  overlay_ = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(overlay_), GTK_WIDGET(view_));
  gtk_container_add(GTK_CONTAINER(window_), overlay_);
  // The page may be made as small as the page asks for.
  gtk_widget_set_size_request(GTK_WIDGET(view_), 1, 1);
  foreign_note_ = gtk_label_new(nullptr);
  gtk_widget_set_name(foreign_note_, "ForeignNote");
  gtk_widget_set_halign(foreign_note_, GTK_ALIGN_FILL);
  gtk_widget_set_valign(foreign_note_, GTK_ALIGN_START);
  // Show uses gtk_widget_show_all, which would reveal the empty note; this keeps it hidden until
  // ShowForeignNote shows it explicitly.
  gtk_widget_set_no_show_all(foreign_note_, TRUE);
  GtkCssProvider* note_css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(
      note_css, "label { background-color: #fff3b0; color: #000000; padding: 4px; }", -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(foreign_note_),
                                 GTK_STYLE_PROVIDER(note_css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  // The style context holds its own reference, so the local one can go. The provider in css_ is
  // kept instead, because SetColor reloads it later.
  g_object_unref(note_css);
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay_), foreign_note_);
  // Pointer events over the note go through to the page, so the note never blocks what lies under
  // it.
  gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(overlay_), foreign_note_, TRUE);

  css_ = gtk_css_provider_new();
  gtk_style_context_add_provider(gtk_widget_get_style_context(window_), GTK_STYLE_PROVIDER(css_),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  // Needs css_ to exist already, since it loads the colour rule into that provider.
  SetColor(0xFFFFFF);

  g_signal_connect(window_, "delete-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                     static_cast<GtkShellWindow*>(self)->Close();
                     // TRUE stops GTK's default answer to a close request, which would destroy the
                     // window while this object still uses it; Close only hides it.
                     return TRUE;
                   }),
                   this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(OnConfigure), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(OnWindowState), this);
  g_signal_connect(window_, "size-allocate", G_CALLBACK(OnSizeAllocate), this);
  g_signal_connect(window_, "focus-out-event", G_CALLBACK(OnFocusOut), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(OnLoadChanged), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(OnLoadFailed), this);
  g_signal_connect(view_, "notify::estimated-load-progress",
                   G_CALLBACK(+[](GObject*, GParamSpec*, gpointer self) {
                     // Called through a copy, so the handler may replace or clear on_load_progress
                     // while it runs.
                     auto handler = static_cast<GtkShellWindow*>(self)->on_load_progress;
                     if (handler) handler();
                   }),
                   this);

  // The sizing border: a press near an edge, seen before the page sees it.
  edge_gesture_ = gtk_gesture_multi_press_new(window_);
  // In the capture phase the toplevel gets the press before its children, so OnEdgePress can claim
  // it ahead of the web view.
  gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(edge_gesture_),
                                             GTK_PHASE_CAPTURE);
  g_signal_connect(edge_gesture_, "pressed", G_CALLBACK(OnEdgePress), this);
  config_read_ = g_cancellable_new();
}

// Pending sources go first because they hold a raw pointer to this object. The event filter has to
// be removed while the window still exists, so the window is destroyed last.
GtkShellWindow::~GtkShellWindow() {
  if (failed_report_ != 0) g_source_remove(failed_report_);
  StopAttemptTimer();
  RemoveSplash();
  // A script read still under way then finishes with a cancelled error, and its callback returns
  // before it touches this object.
  g_cancellable_cancel(config_read_);
  g_object_unref(config_read_);
  // The view is created elsewhere and may outlive this window, so its signals must no longer lead
  // here.
  g_signal_handlers_disconnect_by_data(view_, this);
  if (filter_installed_) SetEventFilter(false);
  g_object_unref(edge_gesture_);
  g_object_unref(css_);
  if (window_ != nullptr) gtk_widget_destroy(window_);
}

void GtkShellWindow::Show() {
  // A maximised window leaves the panels free: no taller than the work area.
  GdkGeometry hints{};
  // The maximum-size hint sets both dimensions at once; this width is large enough to leave the
  // horizontal direction practically free.
  hints.max_width = G_MAXSHORT;
  hints.max_height = Screen().work_area_height;
  // Screen reports a height of 0 when there is no monitor, and the window then gets no limit.
  if (hints.max_height > 0) {
    gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &hints, GDK_HINT_MAX_SIZE);
  }
  gtk_widget_show_all(window_);
}

// A second call while the panel is up does nothing, so the first picture stays. Without a picture,
// or with an empty one, the panel still appears with its close button and progress row.
void GtkShellWindow::ShowStartPanel(const std::optional<RgbPicture>& picture) {
  if (start_panel_ != nullptr) return;
  GtkWidget* fixed = gtk_fixed_new();
  gtk_widget_set_has_window(fixed, TRUE);
  gtk_widget_set_name(fixed, "PnlStart");
  if (picture && picture->width > 0 && picture->height > 0) {
    // g_bytes_new copies the pixels, so the caller's picture need not outlive this call.
    GBytes* bytes = g_bytes_new(picture->rgb.data(), picture->rgb.size());
    // The pixels are tightly packed, 8 bits per channel without alpha: a picture 400 pixels wide
    // has rows of 400 * 3 = 1200 bytes. The buffer must hold that many bytes for each row.
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(
        bytes, GDK_COLORSPACE_RGB, FALSE, 8, picture->width, picture->height, picture->width * 3);
    g_bytes_unref(bytes);
    gtk_fixed_put(GTK_FIXED(fixed), gtk_image_new_from_pixbuf(pixbuf), 1, 1);
    g_object_unref(pixbuf);
  }
  GtkWidget* close = gtk_event_box_new();
  gtk_widget_set_name(close, "BtnClose");
  // The box paints nothing of its own, and its input window lies above the label so that the press
  // reaches the box.
  gtk_event_box_set_visible_window(GTK_EVENT_BOX(close), FALSE);
  gtk_event_box_set_above_child(GTK_EVENT_BOX(close), TRUE);
  gtk_container_add(GTK_CONTAINER(close), gtk_label_new("X"));
  gtk_widget_set_size_request(close, 8, 16);
  g_signal_connect(close, "button-press-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEventButton*, gpointer self) -> gboolean {
                     static_cast<GtkShellWindow*>(self)->Close();
                     return TRUE;
                   }),
                   this);
  // The realize signal runs the widget's own handler first, so the box's input window already
  // exists when SetHandCursor looks for it.
  g_signal_connect(close, "realize", G_CALLBACK(SetHandCursor), nullptr);
  gtk_fixed_put(GTK_FIXED(fixed), close, 648, 8);
  GtkWidget* row_box = gtk_event_box_new();
  gtk_widget_set_name(row_box, "LbLoad");
  load_row_ = gtk_label_new(nullptr);
  gtk_label_set_ellipsize(GTK_LABEL(load_row_), PANGO_ELLIPSIZE_NONE);
  gtk_widget_set_size_request(load_row_, 328, 16);
  gtk_container_add(GTK_CONTAINER(row_box), load_row_);
  // The row starts at 328 and is 328 wide, so it ends at 656, level with the right edge of the
  // close button (648 + 8). Both fit the default width of 667.
  gtk_fixed_put(GTK_FIXED(fixed), row_box, 328, 168);
  // Works only after load_row_ is set, because SetLoadProgress ignores calls without a row.
  SetLoadProgress(u"\u25AA");

  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(
      css,
      "#PnlStart, #LbLoad { background-color: #ffffff; }"
      "#PnlStart label { font-family: Tahoma, \"DejaVu Sans\", sans-serif; font-size: 13px; "
      "color: #000000; }",
      -1, nullptr);
  // A provider added to one widget's style context does not reach its children, so each styled
  // widget gets it separately, the label inside the close box included.
  for (GtkWidget* w : {fixed, close, row_box, load_row_, gtk_bin_get_child(GTK_BIN(close))}) {
    gtk_style_context_add_provider(gtk_widget_get_style_context(w), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }
  g_object_unref(css);
  // The panel covers the whole client area, the page below stays hidden.
  gtk_widget_set_halign(fixed, GTK_ALIGN_FILL);
  gtk_widget_set_valign(fixed, GTK_ALIGN_FILL);
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay_), fixed);
  start_panel_ = fixed;
  gtk_widget_show_all(fixed);
}

// Replaces a splash that is already up. When the picture cannot be loaded it returns false, and
// the earlier splash is gone as well.
bool GtkShellWindow::ShowSplash(const std::u16string& file) {
  RemoveSplash();
  GError* error = nullptr;
  splash_picture_ = gdk_pixbuf_new_from_file(Utf16ToUtf8(file).c_str(), &error);
  if (splash_picture_ == nullptr) {
    g_clear_error(&error);
    return false;
  }
  if (!gdk_pixbuf_get_has_alpha(splash_picture_)) {
    // FALSE means no colour is turned transparent, so a picture without alpha stays fully opaque.
    // The result is a new pixbuf, and the old one is released separately.
    GdkPixbuf* with_alpha = gdk_pixbuf_add_alpha(splash_picture_, FALSE, 0, 0, 0);
    g_object_unref(splash_picture_);
    splash_picture_ = with_alpha;
  }
  int width = gdk_pixbuf_get_width(splash_picture_);
  int height = gdk_pixbuf_get_height(splash_picture_);
  splash_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(splash_), "OrvDesk splash");
  gtk_window_set_decorated(GTK_WINDOW(splash_), FALSE);
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(splash_), TRUE);
  gtk_window_set_resizable(GTK_WINDOW(splash_), FALSE);
  gtk_widget_set_size_request(splash_, width, height);
  gtk_widget_set_app_paintable(splash_, TRUE);
  GdkScreen* screen = gtk_widget_get_screen(splash_);
  GdkVisual* rgba = gdk_screen_get_rgba_visual(screen);
  bool composited = rgba != nullptr && gdk_screen_is_composited(screen);
  // The visual has to be chosen before the window is realized, which is why this comes ahead of
  // showing it.
  if (composited) gtk_widget_set_visual(splash_, rgba);
  ScreenSize size = Screen();
  // nearbyint rounds halves to the even number in the default rounding mode: a 401-pixel picture
  // on a 1366-pixel screen gives 482.5 and lands at 482.
  gtk_window_move(GTK_WINDOW(splash_), static_cast<int>(std::nearbyint((size.width - width) / 2.0)),
                  static_cast<int>(std::nearbyint((size.height - height) / 2.0)));
  g_signal_connect(splash_, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t* cr, gpointer self) {
                     // The source operator overwrites the pixels along with their alpha instead of
                     // blending over what was there, so transparent parts stay transparent.
                     // Returning TRUE below keeps GTK from drawing over the picture.
                     cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
                     gdk_cairo_set_source_pixbuf(
                         cr, static_cast<GtkShellWindow*>(self)->splash_picture_, 0, 0);
                     cairo_paint(cr);
                     return TRUE;
                   }),
                   this);
  if (!composited) {
    // Without a compositor the transparency becomes the window's shape.
    cairo_surface_t* surface = gdk_cairo_surface_create_from_pixbuf(splash_picture_, 1, nullptr);
    cairo_region_t* shape = gdk_cairo_region_create_from_surface(surface);
    gtk_widget_shape_combine_region(splash_, shape);
    cairo_region_destroy(shape);
    cairo_surface_destroy(surface);
  }
  gtk_widget_show(splash_);
  return true;
}

void GtkShellWindow::RemoveSplash() {
  // The window goes before the picture because its draw handler reads splash_picture_. With no
  // splash up, the whole method does nothing.
  if (splash_ != nullptr) gtk_widget_destroy(splash_);
  splash_ = nullptr;
  if (splash_picture_ != nullptr) g_object_unref(splash_picture_);
  splash_picture_ = nullptr;
}

// Progress that arrives before the start panel is built or after it is removed is dropped.
void GtkShellWindow::SetLoadProgress(const std::u16string& row) {
  if (load_row_ == nullptr) return;
  gtk_label_set_text(GTK_LABEL(load_row_), Utf16ToUtf8(row).c_str());
}

void GtkShellWindow::RemoveStartPanel() {
  if (start_panel_ == nullptr) return;
  gtk_widget_destroy(start_panel_);
  start_panel_ = nullptr;
  // The row is a child of the panel and was destroyed with it; a pointer left behind would let
  // SetLoadProgress write to a dead widget.
  load_row_ = nullptr;
}

void GtkShellWindow::Close() {
  if (closed_) return;
  // Set before on_closing runs, so a handler that calls Close again returns at once and the main
  // loop is asked to quit only once.
  closed_ = true;
  if (on_closing) on_closing();
  gtk_widget_hide(window_);
  gtk_main_quit();
}

// Returns 0 until the window is realized, since there is no X window before that.
uint64_t GtkShellWindow::NativeWindowId() const {
  GdkWindow* w = gtk_widget_get_window(window_);
  return w != nullptr && GDK_IS_X11_WINDOW(w) ? gdk_x11_window_get_xid(w) : 0;
}

void GtkShellWindow::Hide() {
  gtk_widget_hide(window_);
}

// Falls back to the first monitor when none is marked primary. With no monitor at all the sizes
// are zero, which Show checks for.
ScreenSize GtkShellWindow::Screen() const {
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
  if (monitor == nullptr) return {};
  GdkRectangle geometry;
  GdkRectangle work;
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &work);
  return {geometry.width, geometry.height, work.height};
}

// While mapped, the answer is the real geometry. Before that it is the last bounds asked for
// through SetBounds, or GTK's own idea of position and size when none were asked for.
WindowBounds GtkShellWindow::Bounds() const {
  GdkWindow* w = gtk_widget_get_window(window_);
  if (w != nullptr && gtk_widget_get_mapped(window_)) {
    int x = 0;
    int y = 0;
    gdk_window_get_origin(w, &x, &y);
    return {x, y, gdk_window_get_width(w), gdk_window_get_height(w)};
  }
  if (requested_) return *requested_;  // applied once the window is shown
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
  gtk_window_get_size(GTK_WINDOW(window_), &width, &height);
  return {x, y, width, height};
}

// GTK accepts only positive sizes, so a width or height below 1 is sent as 1.
void GtkShellWindow::SetBounds(const WindowBounds& b) {
  gtk_window_move(GTK_WINDOW(window_), b.left, b.top);
  gtk_window_resize(GTK_WINDOW(window_), std::max(1, b.width), std::max(1, b.height));
  if (!gtk_widget_get_mapped(window_)) {
    // An unmapped window gets no confirmation from the window manager, so the request is
    // remembered for Bounds and the call returns without waiting.
    requested_ = b;
    return;
  }
  requested_.reset();
  // When the window manager grants other bounds, this waits out the full 1.5 seconds and returns
  // without an error; callers that care must read Bounds.
  WaitFor([&] { return Bounds() == b; }, kConfirmMilliseconds);
}

void GtkShellWindow::SetMaximized(bool maximized) {
  // maximized_ is the state last reported by the window manager, not the one last requested. It
  // stays unchanged until OnWindowState hears of the change.
  if (maximized == maximized_) return;
  if (maximized) {
    gtk_window_maximize(GTK_WINDOW(window_));
  } else {
    gtk_window_unmaximize(GTK_WINDOW(window_));
  }
  // A hidden window takes the state over when it is shown, so there is nothing to wait for yet.
  if (!gtk_widget_get_mapped(window_)) return;
  // The window manager reports the state first and the new size after it: a maximised
  // window counts as applied once it also covers its monitor's work area.
  std::optional<WindowBounds> area;
  GdkMonitor* monitor = gdk_display_get_monitor_at_window(gtk_widget_get_display(window_),
                                                          gtk_widget_get_window(window_));
  if (maximized && monitor != nullptr) {
    GdkRectangle work;
    gdk_monitor_get_workarea(monitor, &work);
    area = WindowBounds{work.x, work.y, work.width, work.height};
  }
  // When restoring, area is empty and the reported state alone ends the wait.
  WaitFor([&] { return maximized_ == maximized && (!area || Bounds() == *area); },
          kConfirmMilliseconds);
}

// Shows the window as well, for either value, so a hidden window comes back through this call.
void GtkShellWindow::SetKeepAbove(bool above) {
  gtk_window_set_keep_above(GTK_WINDOW(window_), above);
  gtk_widget_show(window_);
}

// Blocks until the mouse button is released, while the inner loop keeps handling events. The
// buttons are polled from the pointer device, so the call need not come from inside a GTK press
// handler.
void GtkShellWindow::BeginMoveDrag() {
  GdkDisplay* display = gtk_widget_get_display(window_);
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  GdkWindow* root = gdk_screen_get_root_window(gtk_widget_get_screen(window_));
  auto pressed_button = [&](int* x, int* y) {
    GdkModifierType mask = static_cast<GdkModifierType>(0);
    // Read against the root window, because the move drag expects root coordinates. If several
    // buttons are down, the lowest number wins.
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
    // The pause keeps the polling from using a full processor core during the drag.
    g_usleep(2000);
  }
  // Let the last configure arrive.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

void GtkShellWindow::Activate() {
  // A hidden window stays hidden (it is shown from the tray or by pin).
  if (!gtk_widget_get_visible(window_)) return;
  // Has to come before the present request, as a window that refuses focus would not be given the
  // keyboard. OnFocusOut takes the permission back when clicks are not meant to focus the window.
  gtk_window_set_accept_focus(GTK_WINDOW(window_), TRUE);
  GdkWindow* w = gtk_widget_get_window(window_);
  // A fresh X server time marks the request as newer than the user's last action, so window
  // managers that guard against focus stealing are less likely to refuse it.
  guint32 time = w != nullptr ? gdk_x11_get_server_time(w) : GDK_CURRENT_TIME;
  gtk_window_present_with_time(GTK_WINDOW(window_), time);
  // The wait may end without the focus; IsForeground tells whether it came.
  WaitFor([&] { return IsForeground(); }, kConfirmMilliseconds);
}

bool GtkShellWindow::IsForeground() const {
  GdkWindow* own = gtk_widget_get_window(window_);
  if (own == nullptr) return false;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GdkWindow* active = gdk_screen_get_active_window(gtk_widget_get_screen(window_));
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (active == nullptr) return false;
  // GDK keeps one object per X window of its own, so comparing pointers is enough. The active
  // window comes with a reference that is released below.
  bool front = active == own;
  g_object_unref(active);
  return front;
}

void GtkShellWindow::SetTakesFocusOnClick(bool takes) {
  takes_focus_on_click_ = takes;
  gtk_window_set_accept_focus(GTK_WINDOW(window_), takes);
  // Also covers the moment the window is shown, which would otherwise take the keyboard even when
  // clicks do not.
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

void GtkShellWindow::SetSizingBorder(bool on) {
  sizing_border_ = on;
}

void GtkShellWindow::OnEdgePress(GtkGestureMultiPress* gesture, gint, gdouble x, gdouble y,
                                 gpointer data) {
  auto* self = static_cast<GtkShellWindow*>(data);
  // Checked at each press, so SetSizingBorder only has to set the flag. A maximized window has no
  // edges to drag.
  if (!self->sizing_border_ || self->maximized_) return;
  int width = gtk_widget_get_allocated_width(self->window_);
  int height = gtk_widget_get_allocated_height(self->window_);
  bool left = x < kEdgeGrip;
  bool right = x >= width - kEdgeGrip;
  bool top = y < kEdgeGrip;
  bool bottom = y >= height - kEdgeGrip;
  GdkWindowEdge edge;
  // Corners are tested before plain edges, since a corner press satisfies both. At 667 by 222, a
  // press at (3, 220) is left (3 < 6) and bottom (220 >= 216), so it resizes from the south-west.
  if (top && left) {
    edge = GDK_WINDOW_EDGE_NORTH_WEST;
  } else if (top && right) {
    edge = GDK_WINDOW_EDGE_NORTH_EAST;
  } else if (bottom && left) {
    edge = GDK_WINDOW_EDGE_SOUTH_WEST;
  } else if (bottom && right) {
    edge = GDK_WINDOW_EDGE_SOUTH_EAST;
  } else if (top) {
    edge = GDK_WINDOW_EDGE_NORTH;
  } else if (bottom) {
    edge = GDK_WINDOW_EDGE_SOUTH;
  } else if (left) {
    edge = GDK_WINDOW_EDGE_WEST;
  } else if (right) {
    edge = GDK_WINDOW_EDGE_EAST;
  } else {
    return;
  }
  // Claiming takes the press away from the page. The early returns above leave it unclaimed, so
  // presses inside the window reach the page as usual.
  gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_CLAIMED);
  int origin_x = 0;
  int origin_y = 0;
  // The gesture reports positions relative to the window while the resize drag wants root
  // coordinates, so the window's origin is added.
  gdk_window_get_origin(gtk_widget_get_window(self->window_), &origin_x, &origin_y);
  const GdkEvent* event = gtk_gesture_get_last_event(GTK_GESTURE(gesture), nullptr);
  guint32 time = event != nullptr ? gdk_event_get_time(event) : GDK_CURRENT_TIME;
  int button = static_cast<int>(gtk_gesture_single_get_current_button(GTK_GESTURE_SINGLE(gesture)));
  gtk_window_begin_resize_drag(GTK_WINDOW(self->window_), edge, button,
                               origin_x + static_cast<int>(x), origin_y + static_cast<int>(y),
                               time);
}

void GtkShellWindow::SetInnerBorder(int32_t pixels) {
  gtk_container_set_border_width(GTK_CONTAINER(window_), static_cast<guint>(std::max(0, pixels)));
}

// The frame is the window's own background showing through margins around the page, so its colour
// comes from SetColor.
void GtkShellWindow::SetFrame(int32_t frame_width, int32_t corner_size) {
  frame_width_ = std::max(0, frame_width);
  corner_size_ = corner_size;
  GtkWidget* view = GTK_WIDGET(view_);
  gtk_widget_set_margin_start(view, frame_width_);
  gtk_widget_set_margin_end(view, frame_width_);
  gtk_widget_set_margin_top(view, frame_width_);
  gtk_widget_set_margin_bottom(view, frame_width_);
  // No window is -1 wide, so ApplyShape cannot take the shape for current and skips neither a new
  // corner nor a return to square.
  last_shape_width_ = -1;
  ApplyShape();
}

// The lowest byte is red and the third is blue, the reverse of CSS order: 0x336699 becomes
// #996633. Loading replaces the provider's previous rule, so colours do not pile up.
void GtkShellWindow::SetColor(uint32_t bgr) {
  char css[64];
  std::snprintf(css, sizeof css, "window { background-color: #%02x%02x%02x; }", bgr & 0xFF,
                (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
  gtk_css_provider_load_from_data(css_, css, -1, nullptr);
}

// Runs on every configure and size change, so it remembers the last size it shaped. Before the
// window is realized it does nothing, and a later event catches up.
void GtkShellWindow::ApplyShape() {
  GdkWindow* w = gtk_widget_get_window(window_);
  if (w == nullptr) return;
  int width = gdk_window_get_width(w);
  int height = gdk_window_get_height(w);
  if (width == last_shape_width_ && height == last_shape_height_) return;
  if (corner_size_ <= 0 && last_shape_width_ == -2) return;  // square and already plain
  ShapeWindow(w, width, height, corner_size_);
  // The page's own window gets the same corners at its size.
  GdkWindow* page = gtk_widget_get_window(GTK_WIDGET(view_));
  // A widget without a window of its own reports its parent's, and shaping that a second time
  // would be pointless.
  if (page != nullptr && page != w) {
    ShapeWindow(page, gdk_window_get_width(page), gdk_window_get_height(page), corner_size_);
  }
  // The value -2 records that square corners have been applied. Later resizes then return early
  // until SetFrame writes -1.
  last_shape_width_ = corner_size_ > 0 ? width : -2;
  last_shape_height_ = height;
}

void GtkShellWindow::SetEventFilter(bool installed) {
  if (installed == filter_installed_) return;
  // A filter attaches to a GDK window, which exists only once the widget is realized.
  gtk_widget_realize(window_);
  GdkWindow* w = gtk_widget_get_window(window_);
  if (installed) {
    gdk_window_add_filter(w, PassEverything, this);
  } else {
    // GDK finds the filter by function and data together, so both must match those given when it
    // was added.
    gdk_window_remove_filter(w, PassEverything, this);
  }
  filter_installed_ = installed;
}

void GtkShellWindow::ReloadPage() {
  webkit_web_view_reload(view_);
}

void GtkShellWindow::CopyPageSelection() {
  webkit_web_view_execute_editing_command(view_, WEBKIT_EDITING_COMMAND_COPY);
}

gboolean GtkShellWindow::OnConfigure(GtkWidget*, GdkEventConfigure*, gpointer data) {
  auto* self = static_cast<GtkShellWindow*>(data);
  // Once the window is mapped its real geometry counts, and the remembered request must no longer
  // be used.
  if (gtk_widget_get_mapped(self->window_)) self->requested_.reset();
  self->ApplyShape();
  if (self->on_configure) self->on_configure(self->Bounds());
  // FALSE lets GTK's own handler run, which needs the event to follow the new size.
  return FALSE;
}

gboolean GtkShellWindow::OnWindowState(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto* self = static_cast<GtkShellWindow*>(data);
  // SetMaximized waits for this value to change, and OnEdgePress reads it to switch the sizing
  // border off.
  self->maximized_ = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  return FALSE;
}

void GtkShellWindow::OnSizeAllocate(GtkWidget*, GdkRectangle*, gpointer data) {
  static_cast<GtkShellWindow*>(data)->ApplyShape();
}

// An empty optional means the load failed, the page is not a trusted one, or the script gave no
// value. Otherwise the text is the page's orv object as a string.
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
  // Reports one attempt once: a repeated failure is ignored while the state is kFailed or an idle
  // is pending. The idle lets WebKit's signal finish first, so the handler may start a new load or
  // open a dialog.
  if (self->load_state_ != LoadState::kFailed && self->failed_report_ == 0) {
    self->failed_report_ = g_idle_add(
        +[](gpointer data) -> gboolean {
          auto* self = static_cast<GtkShellWindow*>(data);
          // Cleared before the handler runs, because the source removes itself on return and a
          // failure during the handler must be able to queue a new report.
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
  // Without a trust check set, the note appears for any address that is not null.
  if (uri == nullptr || (trusted_ && trusted_(uri))) {
    gtk_widget_hide(foreign_note_);
    return;
  }
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
  // The full address is the fallback when it cannot be parsed or has no host; otherwise path and
  // query are cut off.
  std::string origin = uri;
  if (parsed != nullptr && g_uri_get_host(parsed) != nullptr) {
    origin = std::string(g_uri_get_scheme(parsed)) + "://" + g_uri_get_host(parsed);
    // A missing port is reported as -1 and adds nothing, while 8443 adds ":8443".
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
    // A new load may start before the previous one finished, and its timer must not stop the new
    // one.
    self->StopAttemptTimer();
    if (self->on_page_config && self->attempt_timeout_ms > 0) {
      // The engine waits for a silent server far longer than anyone looks at a start panel.
      // Stopping the load makes the engine report it as failed (cancelled), which is then
      // counted like any failed load.
      self->attempt_timer_ = g_timeout_add(
          self->attempt_timeout_ms,
          +[](gpointer data) -> gboolean {
            auto* self = static_cast<GtkShellWindow*>(data);
            // The source ends when this callback returns, so its id is forgotten first;
            // StopAttemptTimer would otherwise remove a source that no longer exists.
            self->attempt_timer_ = 0;
            // The listener may have been cleared, or the load may have ended, since the timer was
            // set.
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
    // At commit the address is the one actually being displayed, with server redirects already
    // followed.
    self->ShowForeignNote(webkit_web_view_get_uri(view));
    return;
  }
  if (event != WEBKIT_LOAD_FINISHED) return;
  self->StopAttemptTimer();
  // WebKit also signals a finished load after a failed one, so the failure is noted before the
  // state returns to idle.
  bool failed = self->load_state_ == LoadState::kFailed;
  self->load_state_ = LoadState::kIdle;
  // The failed load has been reported at its failure.
  if (failed || !self->on_page_config) return;
  const char* uri = webkit_web_view_get_uri(view);
  // Checked before any script runs, so only a trusted page is asked for its configuration; any
  // other counts as having none.
  if (!self->trusted_ || !self->trusted_(uri)) {
    self->ReportPageConfig(std::nullopt);
    return;
  }
  // The read is asynchronous, so the report comes after this handler returns. A page that does not
  // define orv makes the script throw, which leaves no value and reports an empty optional.
  webkit_web_view_evaluate_javascript(
      view, "String(orv)", -1, nullptr, nullptr, self->config_read_,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        GError* error = nullptr;
        JSCValue* value =
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
        // This test must come before data is used, since after a cancel from the destructor the
        // pointer no longer leads to a live object.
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

// Runs a nested main loop until the user answers, so other callbacks can run meanwhile. Only the
// retry button returns true; closing the box counts as cancelling. The "%s" format keeps percent
// signs in the text literal.
bool GtkShellWindow::AskRetry(const std::u16string& caption, const std::u16string& text) {
  GtkWidget* box =
      gtk_message_dialog_new(GTK_WINDOW(window_), GTK_DIALOG_MODAL, GTK_MESSAGE_WARNING,
                             GTK_BUTTONS_NONE, "%s", Utf16ToUtf8(text).c_str());
  gtk_window_set_title(GTK_WINDOW(box), Utf16ToUtf8(caption).c_str());
  gtk_dialog_add_buttons(GTK_DIALOG(box), "重试(_R)", GTK_RESPONSE_ACCEPT, "取消",
                         GTK_RESPONSE_CANCEL, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_ACCEPT);
  // The box is found on its own even while the main window is off the screen.
  gtk_window_set_position(GTK_WINDOW(box), GTK_WIN_POS_CENTER);
  gint answer = gtk_dialog_run(GTK_DIALOG(box));
  gtk_widget_destroy(box);
  return answer == GTK_RESPONSE_ACCEPT;
}

// Dispatches pending events until the condition holds or the deadline passes, and does not tell
// its caller which it was. The clock counts microseconds, so 1500 ms becomes 1,500,000. Handlers
// run from here may call back into this window.
void GtkShellWindow::WaitFor(const std::function<bool()>& done, int milliseconds) {
  gint64 deadline = g_get_monotonic_time() + gint64{milliseconds} * 1000;
  while (!done() && g_get_monotonic_time() < deadline) {
    // Sleeps only when no event was waiting, so a burst of events is worked off without delay.
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
  }
}

}  // namespace orv
