#include "services/web_cache.h"

#ifndef ORVDESK_WEBAPP_DOMAIN
#define ORVDESK_WEBAPP_DOMAIN "127.0.0.1"
#endif

namespace orv {

std::string_view WebAppDomain() {
  return ORVDESK_WEBAPP_DOMAIN;
}

std::vector<std::string> SelectWebAppRecords(const std::vector<std::string>& names,
                                             std::string_view domain) {
  std::vector<std::string> selected;
  if (domain.empty()) return selected;
  for (const std::string& name : names) {
    if (name.find(domain) != std::string::npos) selected.push_back(name);
  }
  return selected;
}

void ClearWebCache(WebData& data, bool IncludeCookies) {
  std::vector<std::string> selected = SelectWebAppRecords(data.RecordNames(), WebAppDomain());
  if (!selected.empty()) data.Remove(selected, IncludeCookies);
}

}  // namespace orv
