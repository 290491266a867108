// The main view's context menu without the engine's history items: the window has no address
// bar and no history of its own, so Back, Forward, Reload and Stop are not offered (they would
// move the application's page by means the application does not know of).
#pragma once

#include <webkit2/webkit2.h>

namespace orv {

// Takes those items out of every context menu of the view from now on.
void LeaveHistoryOutOfContextMenus(WebKitWebView* view);

}  // namespace orv
