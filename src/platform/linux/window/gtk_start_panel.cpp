// The start panel over the page, the splash window and the retry box of the main window.
#include <cmath>

#include "platform/linux/system/glib_ptr.h"
#include "platform/linux/window/gtk_cursor.h"
#include "platform/linux/window/gtk_shell_window.h"
#include "platform/shell_texts.h"
#include "shared/utf16.h"

namespace orv {

// Builds the panel once; while it exists further calls do nothing, and RemoveStartPanel makes a
// new one possible.
void GtkShellWindow::ShowStartPanel(const std::optional<RgbPicture>& picture) {
  if (start_panel_ != nullptr) return;
  GtkWidget* fixed = gtk_fixed_new();
  // With a window of its own the panel can lie over the page, and the close box's input window
  // becomes its child, where SetInputCursor looks for it.
  gtk_widget_set_has_window(fixed, TRUE);
  gtk_widget_set_name(fixed, "PnlStart");
  if (picture && picture->width > 0 && picture->height > 0) {
    // g_bytes_new copies the pixels and the pixbuf holds its own reference to them, so neither the
    // picture nor these local handles need to outlive this block.
    std::unique_ptr<GBytes, decltype(&g_bytes_unref)> bytes(
        g_bytes_new(picture->rgb.data(), picture->rgb.size()), &g_bytes_unref);
    // The rows are packed without padding, three bytes a pixel: a 10 by 4 picture has rows of 30
    // bytes and needs 120 in `rgb`.
    GObjectHandle<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB,
                                                              FALSE, 8, picture->width,
                                                              picture->height, picture->width * 3));
    gtk_fixed_put(GTK_FIXED(fixed), gtk_image_new_from_pixbuf(pixbuf.get()), 1, 1);
  }
  GtkWidget* close = gtk_event_box_new();
  gtk_widget_set_name(close, "BtnClose");
  // The box paints nothing itself, and its input window lies above the label so that presses reach
  // the box.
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
  // The cursor waits for realize, because the box has no input window before that.
  g_signal_connect(close, "realize",
                   G_CALLBACK(+[](GtkWidget* box, gpointer) { SetInputCursor(box, "pointer"); }),
                   nullptr);
  gtk_fixed_put(GTK_FIXED(fixed), close, 648, 8);
  // A label has no window of its own; the event box around it carries the row's background.
  GtkWidget* row_box = gtk_event_box_new();
  gtk_widget_set_name(row_box, "LbLoad");
  load_row_ = gtk_label_new(nullptr);
  gtk_label_set_ellipsize(GTK_LABEL(load_row_), PANGO_ELLIPSIZE_NONE);
  gtk_widget_set_size_request(load_row_, 328, 16);
  gtk_container_add(GTK_CONTAINER(row_box), load_row_);
  gtk_fixed_put(GTK_FIXED(fixed), row_box, 328, 168);
  // Has to come after load_row_ is set, since SetLoadProgress does nothing without it.
  SetLoadProgress(u"\u25AA");

  GObjectHandle<GtkCssProvider> css(gtk_css_provider_new());
  gtk_css_provider_load_from_data(
      css.get(),
      "#PnlStart, #LbLoad { background-color: #ffffff; }"
      "#PnlStart label { font-family: Tahoma, \"DejaVu Sans\", sans-serif; font-size: 13px; "
      "color: #000000; }",
      -1, nullptr);
  // A provider added to a style context styles that widget alone and not its children, so each
  // widget, the label inside the close box included, gets it separately. The contexts keep their
  // own references to it.
  for (GtkWidget* w : {fixed, close, row_box, load_row_, gtk_bin_get_child(GTK_BIN(close))}) {
    gtk_style_context_add_provider(gtk_widget_get_style_context(w), GTK_STYLE_PROVIDER(css.get()),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }
  // The panel covers the whole client area, the page below stays hidden.
  gtk_widget_set_halign(fixed, GTK_ALIGN_FILL);
  gtk_widget_set_valign(fixed, GTK_ALIGN_FILL);
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay_), fixed);
  start_panel_ = fixed;
  gtk_widget_show_all(fixed);
}

// Replaces any splash already shown. The old one goes first, so a file that cannot be loaded
// returns false and leaves no splash at all.
bool GtkShellWindow::ShowSplash(const std::u16string& file) {
  RemoveSplash();
  GError* error = nullptr;
  splash_picture_ = gdk_pixbuf_new_from_file(Utf16ToUtf8(file).c_str(), &error);
  if (splash_picture_ == nullptr) {
    g_clear_error(&error);
    return false;
  }
  if (!gdk_pixbuf_get_has_alpha(splash_picture_)) {
    // The copy is a new pixbuf, so the first one is released. FALSE means no colour is turned
    // transparent: the picture stays fully opaque.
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
  // A window that is not resizable takes its size from its request, so this makes it exactly as
  // large as the picture.
  gtk_widget_set_size_request(splash_, width, height);
  gtk_widget_set_app_paintable(splash_, TRUE);
  GdkScreen* screen = gtk_widget_get_screen(splash_);
  GdkVisual* rgba = gdk_screen_get_rgba_visual(screen);
  // An RGBA visual alone is not enough: without a compositor nothing blends the window's alpha
  // with what lies behind it.
  bool composited = rgba != nullptr && gdk_screen_is_composited(screen);
  // The visual must be set before the window is realized, which happens at the show below.
  if (composited) gtk_widget_set_visual(splash_, rgba);
  // Centred on the primary monitor.
  ScreenSize size = Screen();
  // The monitor's own offset is added, as the primary one need not start at 0. Halves round to the
  // even number in the default rounding mode: 1920 less 601 gives 659.5 and so 660, while 1920
  // less 603 gives 658.5 and so 658.
  gtk_window_move(GTK_WINDOW(splash_),
                  size.left + static_cast<int>(std::nearbyint((size.width - width) / 2.0)),
                  size.top + static_cast<int>(std::nearbyint((size.height - height) / 2.0)));
  g_signal_connect(splash_, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t* cr, gpointer self) {
                     // The source operator writes the picture's alpha into the window instead of
                     // blending the picture over what was there. Returning TRUE ends the drawing
                     // here.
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
    // A shape knows only inside and outside, so half-transparent pixels become one or the other.
    cairo_region_t* shape = gdk_cairo_region_create_from_surface(surface);
    gtk_widget_shape_combine_region(splash_, shape);
    cairo_region_destroy(shape);
    cairo_surface_destroy(surface);
  }
  gtk_widget_show(splash_);
  return true;
}

// Can be called with no splash present. The window goes before the picture because its draw
// handler reads splash_picture_.
void GtkShellWindow::RemoveSplash() {
  if (splash_ != nullptr) gtk_widget_destroy(splash_);
  splash_ = nullptr;
  if (splash_picture_ != nullptr) g_object_unref(splash_picture_);
  splash_picture_ = nullptr;
}

// Without a start panel there is no row, and the text is dropped.
void GtkShellWindow::SetLoadProgress(const std::u16string& row) {
  if (load_row_ == nullptr) return;
  gtk_label_set_text(GTK_LABEL(load_row_), Utf16ToUtf8(row).c_str());
}

void GtkShellWindow::RemoveStartPanel() {
  if (start_panel_ == nullptr) return;
  // Destroying the panel destroys the load row inside it too, so both pointers are cleared; a late
  // SetLoadProgress then does nothing.
  gtk_widget_destroy(start_panel_);
  start_panel_ = nullptr;
  load_row_ = nullptr;
}

// Blocks in a nested main loop until the user answers, so other events of the program are still
// handled meanwhile. `detail` may be empty and is then left out.
bool GtkShellWindow::AskRetry(const std::string& caption, const std::string& text,
                              const std::string& detail) {
  // The text goes through "%s" so that a percent sign in it is not read as a format.
  GtkWidget* box =
      gtk_message_dialog_new(GTK_WINDOW(window_), GTK_DIALOG_MODAL, GTK_MESSAGE_WARNING,
                             GTK_BUTTONS_NONE, "%s", text.c_str());
  if (!detail.empty()) {
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(box), "%s", detail.c_str());
  }
  gtk_window_set_title(GTK_WINDOW(box), caption.c_str());
  // The underscore marks the letter that works with Alt, and the closing null ends the list of
  // buttons.
  gtk_dialog_add_buttons(GTK_DIALOG(box), Tr("_Retry").c_str(), GTK_RESPONSE_ACCEPT,
                         Tr("_Cancel").c_str(), GTK_RESPONSE_CANCEL, nullptr);
  // Enter chooses the retry.
  gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_ACCEPT);
  // The box is found on its own even while the main window is off the screen.
  gtk_window_set_position(GTK_WINDOW(box), GTK_WIN_POS_CENTER);
  gint answer = gtk_dialog_run(GTK_DIALOG(box));
  gtk_widget_destroy(box);
  // Closing the box without a button gives another response and so counts as no retry.
  return answer == GTK_RESPONSE_ACCEPT;
}

}  // namespace orv
