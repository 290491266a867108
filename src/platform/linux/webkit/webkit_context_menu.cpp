#include "platform/linux/webkit/webkit_context_menu.h"

namespace orv {

namespace {

bool IsHistoryItem(WebKitContextMenuItem* item) {
  switch (webkit_context_menu_item_get_stock_action(item)) {
    case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK:
    case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD:
    case WEBKIT_CONTEXT_MENU_ACTION_RELOAD:
    case WEBKIT_CONTEXT_MENU_ACTION_STOP:
      return true;
    default:
      return false;
  }
}

// Removes the history items, then the separators left at either end or next to each other.
// TRUE (no menu at all) when nothing is left.
gboolean OnContextMenu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                       gpointer) {
  for (guint i = webkit_context_menu_get_n_items(menu); i-- > 0;) {
    WebKitContextMenuItem* item = webkit_context_menu_get_item_at_position(menu, i);
    if (IsHistoryItem(item)) webkit_context_menu_remove(menu, item);
  }
  bool after_item = false;  // an item other than a separator comes before this position
  for (guint i = 0; i < webkit_context_menu_get_n_items(menu);) {
    WebKitContextMenuItem* item = webkit_context_menu_get_item_at_position(menu, i);
    bool separator = webkit_context_menu_item_is_separator(item);
    if (separator && !after_item) {
      webkit_context_menu_remove(menu, item);
      continue;
    }
    after_item = !separator;
    ++i;
  }
  if (WebKitContextMenuItem* last = webkit_context_menu_last(menu);
      last != nullptr && webkit_context_menu_item_is_separator(last)) {
    webkit_context_menu_remove(menu, last);
  }
  return webkit_context_menu_get_n_items(menu) == 0 ? TRUE : FALSE;
}

}  // namespace

void LeaveHistoryOutOfContextMenus(WebKitWebView* view) {
  g_signal_connect(view, "context-menu", G_CALLBACK(OnContextMenu), nullptr);
}

}  // namespace orv
