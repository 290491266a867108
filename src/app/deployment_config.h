// The deployment's configuration: which servers the program shows, the web application's
// domain, the sign-in hosts and whether plain http to other machines is allowed. It comes from
// the build's default, the configuration files (system folders, then the user's) and the command
// line, each later source overriding the earlier item by item. Plain logic: reading the files is
// the platform's (platform/deployment_files.h).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/deployment_files.h"

namespace orv {

// The group and the keys of the configuration file.
inline constexpr char kDeploymentGroup[] = "Deployment";
inline constexpr char kServersKey[] = "Servers";
inline constexpr char kWebAppDomainKey[] = "WebAppDomain";
inline constexpr char kSignInHostsKey[] = "SignInHosts";
inline constexpr char kAllowPlainHttpKey[] = "AllowPlainHttp";

// A value and where it was given (a file's group and key, or an option), for messages.
template <typename T>
struct Sourced {
  T value;
  std::string source;
};

// The items of one source, or of several merged; an item a source does not give stays unset.
struct DeploymentSettings {
  std::optional<Sourced<std::vector<std::string>>> servers;  // base URLs as ParseServerUrl gives
  std::optional<Sourced<std::string>> webapp_domain;
  std::optional<Sourced<std::vector<std::string>>> sign_in_hosts;
  std::optional<Sourced<bool>> allow_plain_http;
};

// A source's items, or the message that says which value is wrong; notes about items that were
// ignored (unknown keys) go to `warnings`.
struct ParsedSettings {
  DeploymentSettings settings;
  std::string error;
  std::vector<std::string> warnings;
};

// The items of one configuration file (its group [Deployment]).
ParsedSettings SettingsFromKeyFile(const std::string& path, const std::vector<KeyFileItem>& items);

// The items the command line gives: --servers, --webapp-domain and --sign-in-hosts (an empty
// list counts as not given).
ParsedSettings SettingsFromOptions(const std::optional<std::string>& servers,
                                   const std::optional<std::string>& webapp_domain,
                                   const std::vector<std::string>& sign_in_hosts);

// The build's default server list (a developer's; empty in a release build).
ParsedSettings SettingsFromBuild(const std::string& servers);

// Every item `later` gives replaces the same item of `into`.
void MergeSettings(DeploymentSettings& into, const DeploymentSettings& later);

// The configuration the program runs with.
struct Deployment {
  std::vector<std::string> servers;          // one to three base URLs, tried in this order
  std::optional<std::string> webapp_domain;  // unset: the build's
  std::vector<std::string> sign_in_hosts;
  bool allow_plain_http = false;
};

// The settled configuration, or the message why the program must not start with it; `warnings`
// are to be logged at every start (plain http allowed to another machine).
struct SettledDeployment {
  std::optional<Deployment> deployment;
  std::string error;
  std::vector<std::string> warnings;
};

// Checks the merged items: at least one server, and plain http only to this machine unless
// allowed. `system_file` and `user_file` are named in the messages as the places to edit.
SettledDeployment SettleSettings(const DeploymentSettings& settings, const std::string& system_file,
                                 const std::string& user_file);

// Settles the configuration from the build's default servers, the configuration files `paths`
// (missing ones skipped; the last system file and the user's, the last two, are named as the
// places to edit) and the command line's items, each overriding the one before item by item.
// The warnings of every source are kept, also when a later one has an error.
SettledDeployment LoadDeployment(const std::string& build_servers,
                                 const std::vector<std::string>& paths,
                                 const ParsedSettings& options);

}  // namespace orv
