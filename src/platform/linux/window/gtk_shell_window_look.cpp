// The look of the main window: the sizing border with its grips and resize cursors, the
// inner border, the page's frame, the colour and the rounded shape.
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/linux/system/glib_ptr.h"
#include "platform/linux/window/gtk_cursor.h"
#include "platform/linux/window/gtk_shell_window.h"

namespace orv {

namespace {

// The width of the sizing border's grip along each edge.
constexpr int kEdgeGrip = 6;

// The region of a rounded rectangle whose corner ellipse is `corner` wide and high.
cairo_region_t* RoundedRegion(int width, int height, int corner) {
  // The mask holds one bit per pixel, so a pixel is either inside the shape or outside it, with no
  // soft edge.
  cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A1, width, height);
  cairo_t* cr = cairo_create(mask);
  // The radii are half of `corner`, capped at half of each side so that arcs on opposite sides
  // never overlap: a corner of 20 on a 300 by 12 window gives rx 10 and ry 6.
  double rx = std::min(corner / 2.0, width / 2.0);
  double ry = std::min(corner / 2.0, height / 2.0);
  cairo_new_path(cr);
  cairo_save(cr);
  cairo_translate(cr, width - rx, ry);
  cairo_scale(cr, rx, ry);
  // A unit circle under the scale becomes the corner's ellipse. The restore brings back the scale
  // but keeps the path, and each further arc joins the one before with a straight line, so the
  // four arcs form one closed outline, clockwise from the top right.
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
  // The region is independent of the mask, which can go right after; the caller owns the region
  // and destroys it.
  cairo_region_t* region = gdk_cairo_region_create_from_surface(mask);
  cairo_surface_destroy(mask);
  return region;
}

// Gives a window rounded corners, or takes its shape away when `corner` is zero or less. A null
// window or an empty size is left alone, as there is nothing to build a mask from.
void ShapeWindow(GdkWindow* window, int width, int height, int corner) {
  if (window == nullptr || width <= 0 || height <= 0) return;
  if (corner <= 0) {
    // A null region removes the shape, so the window is its full rectangle again.
    gdk_window_shape_combine_region(window, nullptr, 0, 0);
    return;
  }
  cairo_region_t* region = RoundedRegion(width, height, corner);
  gdk_window_shape_combine_region(window, region, 0, 0);
  cairo_region_destroy(region);
}

// The grips: where each lies in the window, its edge and its cursor.
struct Grip {
  GtkAlign halign;
  GtkAlign valign;
  GdkWindowEdge edge;
  // A CSS cursor name. The string literals live as long as the program, so a grip's box can keep
  // the bare pointer.
  const char* cursor;
};

// Edges first, corners after them, so that the corners lie on top.
constexpr Grip kGrips[] = {
    {GTK_ALIGN_FILL, GTK_ALIGN_START, GDK_WINDOW_EDGE_NORTH, "n-resize"},
    {GTK_ALIGN_FILL, GTK_ALIGN_END, GDK_WINDOW_EDGE_SOUTH, "s-resize"},
    {GTK_ALIGN_START, GTK_ALIGN_FILL, GDK_WINDOW_EDGE_WEST, "w-resize"},
    {GTK_ALIGN_END, GTK_ALIGN_FILL, GDK_WINDOW_EDGE_EAST, "e-resize"},
    {GTK_ALIGN_START, GTK_ALIGN_START, GDK_WINDOW_EDGE_NORTH_WEST, "nw-resize"},
    {GTK_ALIGN_END, GTK_ALIGN_START, GDK_WINDOW_EDGE_NORTH_EAST, "ne-resize"},
    {GTK_ALIGN_START, GTK_ALIGN_END, GDK_WINDOW_EDGE_SOUTH_WEST, "sw-resize"},
    {GTK_ALIGN_END, GTK_ALIGN_END, GDK_WINDOW_EDGE_SOUTH_EAST, "se-resize"},
};

}  // namespace

// Sets the cursor of an event box that has only an input window. The box must be realized, since
// that window does not exist earlier; a cursor name the display does not know changes nothing.
void SetInputCursor(GtkWidget* box, const char* name) {
  GObjectHandle<GdkCursor> cursor(gdk_cursor_new_from_name(gtk_widget_get_display(box), name));
  if (!cursor) return;
  // For such a box gtk_widget_get_window returns the parent's window, and a cursor set there would
  // show over the whole parent. The box's own input window is the child whose user data is the
  // box. The list belongs to GDK and is not freed.
  for (GList* c = gdk_window_peek_children(gtk_widget_get_window(box)); c != nullptr; c = c->next) {
    gpointer owner = nullptr;
    gdk_window_get_user_data(GDK_WINDOW(c->data), &owner);
    if (owner == box) gdk_window_set_cursor(GDK_WINDOW(c->data), cursor.get());
  }
}

void GtkShellWindow::AddEdgeGrips() {
  // Window-less event boxes over the page along the edges: the page does not set its own
  // cursor there, and a press reaches the window's gesture (capture phase) first. The window's
  // inner border lies outside them, so each is one pixel less than the grip.
  for (const Grip& g : kGrips) {
    GtkWidget* box = gtk_event_box_new();
    gtk_event_box_set_visible_window(GTK_EVENT_BOX(box), FALSE);
    // Fill stretches a box along its edge while start or end holds it at its requested 5 pixels; a
    // corner uses neither fill, so it stays 5 by 5.
    gtk_widget_set_halign(box, g.halign);
    gtk_widget_set_valign(box, g.valign);
    gtk_widget_set_size_request(box, kEdgeGrip - 1, kEdgeGrip - 1);
    g_object_set_data(G_OBJECT(box), "orv-cursor", const_cast<char*>(g.cursor));
    // GTK creates the input window in its own realize handler, which runs before this one, so
    // SetInputCursor finds it here.
    g_signal_connect(box, "realize", G_CALLBACK(+[](GtkWidget* box, gpointer) {
                       SetInputCursor(box, static_cast<const char*>(
                                               g_object_get_data(G_OBJECT(box), "orv-cursor")));
                     }),
                     nullptr);
    // MapAtKnownPlace calls gtk_widget_show_all on the window, which would reveal the grips even
    // without a sizing border; this leaves their visibility to ShowEdgeGrips.
    gtk_widget_set_no_show_all(box, TRUE);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay_), box);
    edge_grips_.push_back(box);
  }
}

// Works out the grips' visibility afresh from both flags, so it can be called after either one
// changes, in whatever order.
void GtkShellWindow::ShowEdgeGrips() {
  bool shown = sizing_border_ && !maximized_;
  for (GtkWidget* box : edge_grips_) {
    gtk_widget_set_visible(box, shown);
    // Above the start panel and anything else laid over the page.
    if (shown && gtk_widget_get_realized(box)) {
      // Only the input window owned by the box is raised, because the box's reported window is
      // shared with its parent. Going through the boxes in the order they were added keeps the
      // corners above the edges.
      for (GList* c = gdk_window_peek_children(gtk_widget_get_window(box)); c != nullptr;
           c = c->next) {
        gpointer owner = nullptr;
        gdk_window_get_user_data(GDK_WINDOW(c->data), &owner);
        if (owner == box) gdk_window_raise(GDK_WINDOW(c->data));
      }
    }
  }
}

void GtkShellWindow::SetSizingBorder(bool on) {
  sizing_border_ = on;
  ShowEdgeGrips();
}

void GtkShellWindow::OnEdgePress(GtkGestureMultiPress* gesture, gint, gdouble x, gdouble y,
                                 gpointer data) {
  auto* self = static_cast<GtkShellWindow*>(data);
  if (!self->sizing_border_ || self->maximized_) return;
  int width = gtk_widget_get_allocated_width(self->window_);
  int height = gtk_widget_get_allocated_height(self->window_);
  // On an 800 by 600 window the left grip is x 0 to 5 and the right one x 794 to 799; a press at
  // (795, 3) sets right and top and so resizes from the north-east.
  bool left = x < kEdgeGrip;
  bool right = x >= width - kEdgeGrip;
  bool top = y < kEdgeGrip;
  bool bottom = y >= height - kEdgeGrip;
  GdkWindowEdge edge;
  // Corners come before edges: a corner press sets two flags, and a single-edge test placed first
  // would take it.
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
    // Away from the border the press stays unclaimed and goes on to the page.
    return;
  }
  // Claimed only once an edge is known, so that the page does not also act on the press that
  // starts the resize.
  gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_CLAIMED);
  int origin_x = 0;
  int origin_y = 0;
  // The drag wants root coordinates while the gesture reports them within the window, hence the
  // window's origin is added.
  gdk_window_get_origin(gtk_widget_get_window(self->window_), &origin_x, &origin_y);
  const GdkEvent* event = gtk_gesture_get_last_event(GTK_GESTURE(gesture), nullptr);
  guint32 time = event != nullptr ? gdk_event_get_time(event) : GDK_CURRENT_TIME;
  int button = static_cast<int>(gtk_gesture_single_get_current_button(GTK_GESTURE_SINGLE(gesture)));
  gtk_window_begin_resize_drag(GTK_WINDOW(self->window_), edge, button,
                               origin_x + static_cast<int>(x), origin_y + static_cast<int>(y),
                               time);
}

void GtkShellWindow::SetInnerBorder(int32_t pixels) {
  // Clamped before the cast: a negative value would turn into a huge unsigned width.
  gtk_container_set_border_width(GTK_CONTAINER(window_), static_cast<guint>(std::max(0, pixels)));
}

void GtkShellWindow::SetFrame(int32_t frame_width, int32_t corner_size) {
  frame_width_ = std::max(0, frame_width);
  corner_size_ = corner_size;
  GtkWidget* view = GTK_WIDGET(view_);
  gtk_widget_set_margin_start(view, frame_width_);
  gtk_widget_set_margin_end(view, frame_width_);
  gtk_widget_set_margin_top(view, frame_width_);
  gtk_widget_set_margin_bottom(view, frame_width_);
  // No window is -1 wide, and -1 is not the mark for a plain square either, so ApplyShape passes
  // both of its early returns and applies a new corner size even at an unchanged window size.
  // Before the window is realized the -1 stays, and a later call does the work.
  last_shape_width_ = -1;
  ApplyShape();
}

// Red is in the lowest byte: 0xFF8000 has red 00, green 80 and blue FF and becomes #0080ff. Bits
// above the third byte are ignored, and the masks keep each part to two digits, so the text fits
// the buffer.
void GtkShellWindow::SetColor(uint32_t bgr) {
  char css[64];
  std::snprintf(css, sizeof css, "window { background-color: #%02x%02x%02x; }", bgr & 0xFF,
                (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
  gtk_css_provider_load_from_data(css_, css, -1, nullptr);
}

// Runs on each configure and size allocation, so it remembers the last shape and rebuilds the
// masks only when something changed.
void GtkShellWindow::ApplyShape() {
  GdkWindow* w = gtk_widget_get_window(window_);
  if (w == nullptr) return;
  int width = gdk_window_get_width(w);
  int height = gdk_window_get_height(w);
  if (width == last_shape_width_ && height == last_shape_height_) return;
  // A window without a shape follows its size by itself, so further resizes need no work; a
  // rounded one needs a new mask for each size.
  if (corner_size_ <= 0 && last_shape_width_ == -2) return;  // square and already plain
  ShapeWindow(w, width, height, corner_size_);
  // The page's own window gets the same corners at its size.
  GdkWindow* page = gtk_widget_get_window(GTK_WIDGET(view_));
  // The page may have no window yet, or share the main window's, which has just been shaped.
  if (page != nullptr && page != w) {
    ShapeWindow(page, gdk_window_get_width(page), gdk_window_get_height(page), corner_size_);
  }
  // With corner 0 the width is stored as -2, and a resize from 800 to 900 stops at the check
  // above; with corner 12 it is stored as 800, so 900 differs and the masks are rebuilt.
  last_shape_width_ = corner_size_ > 0 ? width : -2;
  last_shape_height_ = height;
}

void GtkShellWindow::OnSizeAllocate(GtkWidget*, GdkRectangle*, gpointer data) {
  static_cast<GtkShellWindow*>(data)->ApplyShape();
}

}  // namespace orv
