/*
 * Checks and takes apart the text forms in which servers are given, and builds the path of the
 * start page. ParseServerUrl leaves plain hosts to IsHostName and checks bracketed IPv6 ones
 * itself; the host it yields is what IsLoopbackServerHost expects. The functions work on their
 * arguments alone, except StartPath, which reads the clock.
 */
#include "app/server_list.h"

#include <ctime>

namespace orv {

namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
bool IsAlnum(char c) {
  return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsHex(char c) {
  return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Changes ASCII letters only, so the result does not depend on the locale.
std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Four decimal numbers 0-255 separated by dots, without leading zeros; the first of them.
std::optional<int> DottedQuadFirst(std::string_view text) {
  int first = -1;
  int parts = 0;
  size_t i = 0;
  // Runs once more when i equals the size, so a trailing dot gives an empty part and "127.0.0." is
  // refused.
  while (i <= text.size()) {
    size_t end = text.find('.', i);
    if (end == std::string_view::npos) end = text.size();
    std::string_view part = text.substr(i, end - i);
    if (part.empty() || part.size() > 3 || (part.size() > 1 && part[0] == '0')) return {};
    int value = 0;
    for (char c : part) {
      if (!IsDigit(c)) return {};
      value = value * 10 + (c - '0');
    }
    if (value > 255) return {};
    if (parts++ == 0) first = value;
    i = end + 1;
  }
  if (parts != 4) return {};
  return first;
}

}  // namespace

bool IsHostName(std::string_view text) {
  if (text.empty() || text.front() == '.' || text.front() == '-') return false;
  for (char c : text) {
    if (!IsAlnum(c) && c != '-' && c != '.') return false;
  }
  return true;
}

std::optional<ServerUrl> ParseServerUrl(std::string_view text) {
  ServerUrl url;
  size_t colon = text.find("://");
  if (colon == std::string_view::npos) return {};
  url.scheme = Lower(text.substr(0, colon));
  if (url.scheme != "http" && url.scheme != "https") return {};
  std::string_view rest = text.substr(colon + 3);
  // Takes off one slash only: "host//" leaves "host/", which IsHostName refuses.
  if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  std::string_view host = rest;
  std::string_view port;
  if (!rest.empty() && rest.front() == '[') {
    size_t close = rest.find(']');
    if (close == std::string_view::npos) return {};
    host = rest.substr(0, close + 1);
    std::string_view inner = host.substr(1, host.size() - 2);
    if (inner.find(':') == std::string_view::npos) return {};
    for (char c : inner) {
      if (!IsHex(c) && c != ':' && c != '.') return {};
    }
    rest = rest.substr(close + 1);
    if (!rest.empty() && rest.front() != ':') return {};
    if (!rest.empty()) port = rest.substr(1);
    // A lone colon after the bracket, as in "[::1]:", announces a port but gives none.
    if (rest.size() == 1) return {};
  } else {
    size_t p = rest.find(':');
    if (p != std::string_view::npos) {
      host = rest.substr(0, p);
      port = rest.substr(p + 1);
      if (port.empty()) return {};
    }
    // Also turns away an empty host and one with a path, query or user name left in it, since "/",
    // "?" and "@" are not host characters.
    if (!IsHostName(host)) return {};
  }
  if (!port.empty()) {
    // Five digits keep the value at 99999 or less, so it cannot overflow before the range check.
    if (port.size() > 5) return {};
    int value = 0;
    for (char c : port) {
      if (!IsDigit(c)) return {};
      value = value * 10 + (c - '0');
    }
    if (value < 1 || value > 65535) return {};
  }
  url.host = Lower(host);
  url.base = url.scheme + "://" + url.host;
  if (!port.empty()) url.base += ":" + std::string(port);
  return url;
}

bool IsLoopbackServerHost(std::string_view host) {
  const std::string h = Lower(host);
  if (h == "localhost" || h == "localhost.") return true;
  if (h == "[::1]") return true;
  std::string_view v4 = h;
  if (h.rfind("[::ffff:", 0) == 0 && h.back() == ']') {
    v4 = std::string_view(h).substr(8, h.size() - 9);
  }
  std::optional<int> first = DottedQuadFirst(v4);
  return first && *first == 127;
}

std::vector<std::string> SplitList(std::string_view text) {
  std::vector<std::string> items;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find_first_of(",;", start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view item = text.substr(start, end - start);
    while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
    while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
    if (!item.empty()) items.emplace_back(item);
    start = end + 1;
  }
  return items;
}

std::string StartPath() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char buf[64];
  // Zero when the text does not fit, which leaves the time empty.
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
