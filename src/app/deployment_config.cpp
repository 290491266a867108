/*
 * Turns configuration text from several sources into one checked deployment, or into a message
 * saying why there is none. Each source is parsed by itself into optional items that remember
 * where they were given, so an error can name the place. LoadDeployment drives it: it merges the
 * build's default, the files in order and the command line's items, stops at the first error, and
 * passes the result to SettleSettings. Syntax is checked per source, so a malformed value fails
 * even when a later source would replace it. Missing servers and plain http are judged after
 * merging, on the values that won.
 */
#include "app/deployment_config.h"

#include <set>

#include "app/server_list.h"

namespace orv {

namespace {

// The messages in ParseServers and SettleSettings spell this limit out as "three", so they have to
// change with it.
constexpr size_t kMaxServers = 3;

std::string Quoted(const std::string& text) {
  return "\"" + text + "\"";
}

// The servers of a list, or the message why the list is wrong.
std::optional<std::vector<std::string>> ParseServers(const std::string& text, std::string* error) {
  // Keeps the parsed base of each item, not the text as typed. Items are checked before the count,
  // so a malformed one is reported first; repeated servers count each time. An empty list passes
  // here and is refused in SettleSettings.
  std::vector<std::string> servers;
  for (const std::string& item : SplitList(text)) {
    std::optional<ServerUrl> url = ParseServerUrl(item);
    if (!url) {
      *error = Quoted(item) +
               " is not a server's base URL (http:// or https://, a host and an optional port, "
               "nothing after them)";
      return std::nullopt;
    }
    servers.push_back(url->base);
  }
  if (servers.size() > kMaxServers) {
    *error = "names " + std::to_string(servers.size()) + " servers; at most three are tried";
    return std::nullopt;
  }
  return servers;
}

std::optional<std::string> ParseDomain(const std::string& text, std::string* error) {
  if (!IsHostName(text)) {
    *error = Quoted(text) + " is not a domain (letters, digits, \"-\" and \".\" only)";
    return std::nullopt;
  }
  return text;
}

std::optional<std::vector<std::string>> ParseHosts(const std::string& text, std::string* error) {
  std::vector<std::string> hosts = SplitList(text);
  for (const std::string& host : hosts) {
    if (!IsHostName(host)) {
      *error = Quoted(host) + " is not a host name (no scheme, port, path or wildcard)";
      return std::nullopt;
    }
  }
  return hosts;
}

std::optional<bool> ParseBoolean(const std::string& text, std::string* error) {
  std::string lower;
  // Folds ASCII letters by hand, so the locale has no say: "TRUE" and "True" both become "true".
  // Blanks are not trimmed.
  for (char c : text) lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  if (lower == "true" || lower == "1") return true;
  if (lower == "false" || lower == "0") return false;
  *error = Quoted(text) + " is not a boolean (true or false)";
  return std::nullopt;
}

// Parses `text` with `parse` into `slot`, naming `source` in the message of a wrong value.
template <typename T, typename Parse>
bool Take(const std::string& text, const std::string& source, Parse parse,
          std::optional<Sourced<T>>& slot, ParsedSettings& out) {
  // The parser knows just what is wrong and the source is put in front here, as in "the option
  // --servers: names 4 servers; at most three are tried". On failure the slot keeps what it held.
  std::string problem;
  std::optional<T> value = parse(text, &problem);
  if (!value) {
    out.error = source + ": " + problem;
    return false;
  }
  slot = Sourced<T>{std::move(*value), source};
  return true;
}

}  // namespace

ParsedSettings SettingsFromKeyFile(const std::string& path, const std::vector<KeyFileItem>& items) {
  ParsedSettings out;
  std::set<std::string> other_groups;
  for (const KeyFileItem& item : items) {
    if (item.group != kDeploymentGroup) {
      // The insertion succeeds once per group name, so a foreign group with ten keys gives one
      // warning, not ten.
      if (other_groups.insert(item.group).second) {
        out.warnings.push_back(path + ": the group [" + item.group + "] is unknown and ignored");
      }
      continue;
    }
    const std::string source = path + ", group [" + item.group + "], key " + item.key;
    DeploymentSettings& s = out.settings;
    bool ok = true;
    if (item.key == kServersKey) {
      // A key given twice in the group ends with its last value, but the earlier one must be valid
      // too.
      ok = Take(item.value, source, ParseServers, s.servers, out);
    } else if (item.key == kWebAppDomainKey) {
      ok = Take(item.value, source, ParseDomain, s.webapp_domain, out);
    } else if (item.key == kSignInHostsKey) {
      ok = Take(item.value, source, ParseHosts, s.sign_in_hosts, out);
    } else if (item.key == kAllowPlainHttpKey) {
      ok = Take(item.value, source, ParseBoolean, s.allow_plain_http, out);
    } else {
      out.warnings.push_back(source + " is unknown and ignored");
    }
    if (!ok) {
      // Drops the items already taken, so a source with an error contributes none; its warnings
      // stay.
      out.settings = {};
      return out;
    }
  }
  return out;
}

ParsedSettings SettingsFromOptions(const std::optional<std::string>& servers,
                                   const std::optional<std::string>& webapp_domain,
                                   const std::vector<std::string>& sign_in_hosts) {
  ParsedSettings out;
  DeploymentSettings& s = out.settings;
  bool ok = true;
  if (servers) ok = Take(*servers, "the option --servers", ParseServers, s.servers, out);
  // Testing ok first keeps the first error: a later valid option would otherwise set ok to true
  // again and hide it.
  if (ok && webapp_domain) {
    ok = Take(*webapp_domain, "the option --webapp-domain", ParseDomain, s.webapp_domain, out);
  }
  if (ok && !sign_in_hosts.empty()) {
    // Joined with commas so that ParseHosts can split and check it like a file's value: a.example
    // and b.example become "a.example,b.example".
    std::string joined;
    for (const std::string& host : sign_in_hosts) joined += (joined.empty() ? "" : ",") + host;
    ok = Take(joined, "the option --sign-in-hosts", ParseHosts, s.sign_in_hosts, out);
  }
  if (!ok) out.settings = {};
  return out;
}

ParsedSettings SettingsFromBuild(const std::string& servers) {
  ParsedSettings out;
  // Leaves the item unset rather than set to an empty list, so SettleSettings does not blame the
  // build's default for naming no servers.
  if (SplitList(servers).empty()) return out;
  if (!Take(servers, "the build's ORVDESK_SERVERS", ParseServers, out.settings.servers, out)) {
    out.settings = {};
  }
  return out;
}

void MergeSettings(DeploymentSettings& into, const DeploymentSettings& later) {
  // These tests ask whether an item was given, not what it holds: a later "false" replaces an
  // earlier "true", and a later empty list replaces a full one. Lists are replaced whole, together
  // with their source, not joined.
  if (later.servers) into.servers = later.servers;
  if (later.webapp_domain) into.webapp_domain = later.webapp_domain;
  if (later.sign_in_hosts) into.sign_in_hosts = later.sign_in_hosts;
  if (later.allow_plain_http) into.allow_plain_http = later.allow_plain_http;
}

SettledDeployment SettleSettings(const DeploymentSettings& settings, const std::string& system_file,
                                 const std::string& user_file) {
  SettledDeployment out;
  const std::string where = "in the group [" + std::string(kDeploymentGroup) + "] of " +
                            system_file + " (for every user) or of " + user_file +
                            " (for you alone)";
  if (!settings.servers || settings.servers->value.empty()) {
    out.error = "No servers are configured";
    if (settings.servers) out.error += " (" + settings.servers->source + " names none)";
    out.error += ". Name the web application's servers, one to three, tried in this order, " +
                 where + ", for example\n    Servers=https://desk1.example.com;" +
                 "https://desk2.example.com\nor start the program with --servers URL1,URL2,URL3.";
    return out;
  }
  // Plain http needs an explicit true; an unset item counts as false.
  const bool allowed = settings.allow_plain_http && settings.allow_plain_http->value;
  for (const std::string& server : settings.servers->value) {
    std::optional<ServerUrl> url = ParseServerUrl(server);
    // Https servers and http servers on this machine need no permission and give no warning.
    if (!url || url->scheme != "http" || IsLoopbackServerHost(url->host)) continue;
    if (!allowed) {
      out.error = "The server " + server + " (" + settings.servers->source +
                  ") would be reached over plain http: anyone on the network in between could "
                  "read and change its pages, which may use this computer's files and programs. "
                  "Use https, or allow plain http with " +
                  kAllowPlainHttpKey + "=true " + where + ".";
      return out;
    }
    // Reading the source is valid here because allowed can be true only when the item is set.
    out.warnings.push_back("the server " + server + " is reached over plain http (allowed by " +
                           settings.allow_plain_http->source + ")");
  }
  // Created after every check has passed, so a result with an error holds no deployment.
  Deployment& d = out.deployment.emplace();
  d.servers = settings.servers->value;
  if (settings.webapp_domain) d.webapp_domain = settings.webapp_domain->value;
  if (settings.sign_in_hosts) d.sign_in_hosts = settings.sign_in_hosts->value;
  d.allow_plain_http = allowed;
  return out;
}

SettledDeployment LoadDeployment(const std::string& build_servers,
                                 const std::vector<std::string>& paths,
                                 const ParsedSettings& options) {
  SettledDeployment out;
  DeploymentSettings merged;
  // Takes one source's warnings and items; false (with its message) when it has an error.
  auto add = [&out, &merged](const ParsedSettings& parsed) {
    // Warnings are taken before the error is looked at, so those of the failing source are kept as
    // well.
    out.warnings.insert(out.warnings.end(), parsed.warnings.begin(), parsed.warnings.end());
    if (!parsed.error.empty()) {
      out.error = parsed.error;
      return false;
    }
    MergeSettings(merged, parsed.settings);
    return true;
  };
  if (!add(SettingsFromBuild(build_servers))) return out;
  for (const std::string& path : paths) {
    KeyFileContents contents = ReadKeyFile(path);
    if (!contents.present) continue;
    if (!contents.error.empty()) {
      out.error = path + ": " + contents.error;
      return out;
    }
    if (!add(SettingsFromKeyFile(path, contents.items))) return out;
  }
  if (!add(options)) return out;
  const std::string user_file = paths.empty() ? "" : paths.back();
  // With one path both names are that file; with none both are empty. With three, the second is
  // named as the system file.
  const std::string system_file = paths.size() > 1 ? paths[paths.size() - 2] : user_file;
  SettledDeployment settled = SettleSettings(merged, system_file, user_file);
  // Put in front, so the sources' warnings come before those about plain http.
  settled.warnings.insert(settled.warnings.begin(), out.warnings.begin(), out.warnings.end());
  return settled;
}

}  // namespace orv
