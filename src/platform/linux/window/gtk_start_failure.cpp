// The box that tells the user why the program does not start.
#include <gtk/gtk.h>

#include "platform/start_failure.h"

namespace orv {

void ShowStartFailure(const std::string& text) {
  if (gdk_display_get_default() == nullptr) return;
  GtkWidget* box = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                          GTK_BUTTONS_CLOSE, "%s", "OrvDesk cannot start");
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(box), "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(box), "OrvDesk cannot start");
  gtk_window_set_position(GTK_WINDOW(box), GTK_WIN_POS_CENTER);
  gtk_dialog_run(GTK_DIALOG(box));
  gtk_widget_destroy(box);
}

}  // namespace orv
