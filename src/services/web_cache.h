// Purging the web application's cached data from the browser's stored web data.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/shell_services.h"

namespace orv {

// The web application's domain, fixed at build time.
std::string_view WebAppDomain();

// The record names that belong to the web application: those that contain the domain
// (case-sensitive), sub-domains and look-alikes included.
std::vector<std::string> SelectWebAppRecords(const std::vector<std::string>& names,
                                             std::string_view domain);

// Removes the memory and disk cache of the web application's records, and their cookies when
// asked; other sites and local storage stay. Silent; returns once done.
void ClearWebCache(WebData& data, bool IncludeCookies);

}  // namespace orv
