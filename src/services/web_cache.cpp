#include "services/web_cache.h"

#ifndef ORVDESK_WEBAPP_DOMAIN
#define ORVDESK_WEBAPP_DOMAIN "127.0.0.1"
#endif

namespace orv {

std::string_view WebAppDomain() {
  return ORVDESK_WEBAPP_DOMAIN;
}

namespace {

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

// Whether the host `domain` is the record's name or lies below it ("desk.example.com" below
// "example.com"); host names compare without regard to case. A record of a single label (a
// top-level name such as "test", or "localhost") holds that host's own data, not its children's.
bool HostBelow(std::string_view domain, std::string_view record) {
  std::string host = Lower(domain);
  std::string name = Lower(record);
  if (name.find('.') == std::string::npos || host.size() < name.size()) return false;
  if (host == name) return true;
  return host.size() > name.size() && host.ends_with(name) &&
         host[host.size() - name.size() - 1] == '.';
}

}  // namespace

std::vector<std::string> SelectWebAppRecords(const std::vector<std::string>& names,
                                             std::string_view domain) {
  std::vector<std::string> selected;
  if (domain.empty()) return selected;
  for (const std::string& name : names) {
    if (name.find(domain) != std::string::npos || HostBelow(domain, name)) {
      selected.push_back(name);
    }
  }
  return selected;
}

void ClearWebCache(WebData& data, bool IncludeCookies, std::string_view domain) {
  std::vector<std::string> selected = SelectWebAppRecords(data.RecordNames(), domain);
  if (!selected.empty()) data.Remove(selected, IncludeCookies);
}

}  // namespace orv
