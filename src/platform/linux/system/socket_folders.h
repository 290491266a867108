// The private folders that hold the program's socket to its web extension.
#pragma once

#include <string>

namespace orv {

// Makes a new private folder "orvdesk-XXXXXX" (mode 0700) in `base` and returns its path, or
// the empty text when it cannot be made.
std::string MakeSocketFolder(const std::string& base);

// Removes the socket file and the folder (a folder that holds anything else stays).
void RemoveSocketFolder(const std::string& folder);

// Removes the folders in `base` that programs no longer running left behind (a program that was
// killed cannot remove its own): a folder of this user whose socket no longer accepts
// connections, or an empty one older than ten minutes. Folders of running programs, of other
// users and anything else in `base` stay. Returns how many folders went.
int RemoveStaleSocketFolders(const std::string& base);

// Whether the socket at `socket_path` refuses a connection: it has no listener, its program is
// gone. A listener that is busy (a full backlog) still counts as alive.
bool NobodyListens(const std::string& socket_path);

// The name of the socket in such a folder.
inline constexpr char kSocketName[] = "bridge.sock";

}  // namespace orv
