// The web application's servers and its start URL.
#pragma once

#include <string>
#include <vector>

namespace orv {

// The base URLs of a comma-separated list, without trailing slashes; empty items are dropped.
std::vector<std::string> ParseServerList(const std::string& text);

// "/apps/desk/index.html?t=" + the current time of day in the user's long time format.
std::string StartPath();

}  // namespace orv
