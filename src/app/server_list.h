// The web application's servers and its start URL.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orv {

// A server base URL taken apart.
struct ServerUrl {
  std::string scheme;  // "http" or "https"
  std::string host;    // a host name, an IPv4 address, or an IPv6 address in brackets
  std::string base;    // scheme://host[:port], scheme and host in lower case, no trailing slash
};

// A server base URL: "http://" or "https://", a host, an optional port and at most a trailing
// "/"; nothing when the text is anything else (a path, a query, user data, another scheme).
std::optional<ServerUrl> ParseServerUrl(std::string_view text);

// Whether a host of ParseServerUrl is this machine: "localhost", an IPv4 address of 127.0.0.0/8
// in dotted decimal, [::1] or [::ffff:127.x.y.z]. Other spellings of a loopback address count as
// other hosts.
bool IsLoopbackServerHost(std::string_view host);

// Whether the text is a bare host name or address: letters, digits, "-" and ".", nothing else.
bool IsHostName(std::string_view text);

// The items of a list separated by "," or ";", blanks around them removed, empty ones dropped.
std::vector<std::string> SplitList(std::string_view text);

// "/apps/desk/index.html?t=" + the current time of day in the user's long time format.
std::string StartPath();

}  // namespace orv
