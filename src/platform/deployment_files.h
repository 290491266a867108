// The deployment's configuration files: key files (groups of "key=value" lines) in the system's
// configuration folders and in the user's.
#pragma once

#include <string>
#include <vector>

namespace orv {

// One "key=value" line of a key file, its value as the file means it (escapes resolved).
struct KeyFileItem {
  std::string group;
  std::string key;
  std::string value;
};

// What reading one key file gave.
struct KeyFileContents {
  bool present = false;            // false: there is no such file (nothing else is set)
  std::string error;               // not empty: the file is there but could not be read or parsed
  std::vector<KeyFileItem> items;  // in the file's order, when it was read
};

// The paths of the program's configuration file, "OrvDesk/orvdesk.conf", in the order in which
// they are read, each later one overriding the earlier: one in each system configuration folder
// ($XDG_CONFIG_DIRS, else /etc/xdg; its least important, last folder first), then the user's
// ($XDG_CONFIG_HOME, else ~/.config).
std::vector<std::string> DeploymentConfigPaths();

// Reads a key file; a missing file is no error.
KeyFileContents ReadKeyFile(const std::string& path);

}  // namespace orv
