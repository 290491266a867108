// Cursors over the input windows of window-less widgets (event boxes).
#pragma once

#include <gtk/gtk.h>

namespace orv {

// Sets the named cursor (a CSS cursor name) on the input window of a realized event box
// without a visible window: the child window of its parent's window that belongs to it.
void SetInputCursor(GtkWidget* box, const char* name);

}  // namespace orv
