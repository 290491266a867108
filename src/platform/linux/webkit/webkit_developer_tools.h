// The developer tools of the main view, for the people who write the page: the engine's web
// inspector inside the window (the context menu's "Inspect Element", F12, Ctrl+Shift+I) and a
// reload of the page (F5, Ctrl+R). Only with the program's --developer option; never an
// inspector server on the network.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>

namespace orv {

// Turns the tools on for the view. `reload` reloads the page the way the shell's own reload
// does (so the engine policy lets it through).
void EnableDeveloperTools(WebKitWebView* view, std::function<void()> reload);

// Without the option: no inspector and none of its keys, whatever the engine's defaults are.
void DisableDeveloperTools(WebKitWebView* view);

}  // namespace orv
