// The folders the web engine's sandbox leaves in the user's runtime folder.
#pragma once

#include <sys/types.h>

#include <string>

namespace orv {

// Where the engine keeps them: "<runtime folder>/.flatpak" (GLib's runtime folder, which falls
// back to the cache folder when $XDG_RUNTIME_DIR is unset, as the engine's does).
std::string EngineSandboxBase();

// The engine makes a folder "webkit-<pid of the UI process>-<n>" there for every sandboxed web
// process and never removes it. These remove such folders of this user (with the files in them;
// a folder holding a folder stays): those of the process `pid`, or those whose process no
// longer runs (left by a program that was killed). Flatpak's own folders and other users' stay.
// Return how many folders went.
int RemoveEngineSandboxFolders(const std::string& base, pid_t pid);
int RemoveStaleEngineSandboxFolders(const std::string& base);

}  // namespace orv
