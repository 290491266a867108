#include "app/server_list.h"

#include <ctime>

namespace orv {

std::vector<std::string> ParseServerList(const std::string& text) {
  std::vector<std::string> servers;
  size_t start = 0;
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    std::string item = text.substr(start, comma == std::string::npos ? std::string::npos
                                                                     : comma - start);
    while (!item.empty() && (item.back() == '/' || item.back() == ' ')) item.pop_back();
    while (!item.empty() && item.front() == ' ') item.erase(0, 1);
    if (!item.empty()) servers.push_back(item);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return servers;
}

std::string StartPath() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char buf[64];
  size_t n = std::strftime(buf, sizeof buf, "%X", &local);
  // The time text goes into a query: spaces (as in "2:05:09 PM") are encoded.
  std::string t;
  for (size_t i = 0; i < n; ++i) {
    if (buf[i] == ' ') {
      t += "%20";
    } else {
      t += buf[i];
    }
  }
  return "/apps/desk/index.html?t=" + t;
}

}  // namespace orv
