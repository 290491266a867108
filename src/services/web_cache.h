// Purging the web application's cached data from the browser's stored web data.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/shell_services.h"

namespace orv {

// The web application's domain as built (`--webapp-domain` gives another one for a run).
std::string_view WebAppDomain();

// The record names that belong to the web application: those that contain the domain
// (case-sensitive), sub-domains and look-alikes included; and the record the domain itself
// belongs to. The browser keeps its records per registrable domain ("example.com"), so a
// domain that is a host below one ("desk.example.com") is found in that record, which holds the
// data of every host under "example.com".
std::vector<std::string> SelectWebAppRecords(const std::vector<std::string>& names,
                                             std::string_view domain);

// Removes what the web application's records keep that can serve or replace its pages (memory
// and disk cache, service workers with their caches), and their cookies when asked; other sites
// and the pages' own storage (local storage, IndexedDB) stay. Silent; returns once done.
void ClearWebCache(WebData& data, bool IncludeCookies, std::string_view domain = WebAppDomain());

}  // namespace orv
