// The page's console in the program's log, for the page's authors (ORVDESK_CONSOLE): each
// console.log/info/warn/error/debug call and each uncaught error of the main view's documents
// becomes a log line, objects written as JSON.
#pragma once

#include <webkit2/webkit2.h>

namespace orv {

// Installs the relay in the view's content manager, for every document loaded from now on.
// Any document of the view can then add lines to the log: meant for development only.
void SendConsoleToLog(WebKitUserContentManager* content);

}  // namespace orv
