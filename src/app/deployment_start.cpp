#include "app/deployment_start.h"

#include "platform/deployment_files.h"
#include "platform/log.h"
#include "platform/start_failure.h"

namespace orv {

namespace {

std::optional<Deployment> Refuse(const std::string& message) {
  Log(LogLevel::kError, message);
  ShowStartFailure(message);
  return std::nullopt;
}

// Logs the source's warnings and merges its items; false (and the message) when it has an error.
bool Add(const ParsedSettings& parsed, DeploymentSettings& merged, std::string* error) {
  for (const std::string& warning : parsed.warnings) Log(LogLevel::kWarning, warning);
  if (!parsed.error.empty()) {
    *error = parsed.error;
    return false;
  }
  MergeSettings(merged, parsed.settings);
  return true;
}

// The options as given on the command line, so that the program started at log-on runs with
// what the user started it with. The configuration files are read again at that start.
std::vector<std::string> StartArguments(const CommandLine& line) {
  std::vector<std::string> args;
  if (line.servers) args.insert(args.end(), {"--servers", *line.servers});
  if (line.webapp_domain) args.insert(args.end(), {"--webapp-domain", *line.webapp_domain});
  if (!line.sign_in_hosts.empty()) {
    std::string hosts;
    for (const std::string& host : line.sign_in_hosts) hosts += (hosts.empty() ? "" : ",") + host;
    args.insert(args.end(), {"--sign-in-hosts", hosts});
  }
  return args;
}

}  // namespace

std::optional<Deployment> SettleDeployment(const CommandLine& line, Desktop& desktop,
                                           const std::string& build_servers) {
  DeploymentSettings merged;
  std::string error;
  if (!Add(SettingsFromBuild(build_servers), merged, &error)) return Refuse(error);
  const std::vector<std::string> paths = DeploymentConfigPaths();
  for (const std::string& path : paths) {
    KeyFileContents contents = ReadKeyFile(path);
    if (!contents.present) continue;
    if (!contents.error.empty()) return Refuse(path + ": " + contents.error);
    if (!Add(SettingsFromKeyFile(path, contents.items), merged, &error)) return Refuse(error);
  }
  if (!Add(SettingsFromOptions(line.servers, line.webapp_domain, line.sign_in_hosts), merged,
           &error)) {
    return Refuse(error);
  }
  // The most important system file and the user's: where an administrator or the user would
  // put what is missing.
  const std::string& system_file = paths.size() > 1 ? paths[paths.size() - 2] : paths.back();
  SettledDeployment settled = SettleSettings(merged, system_file, paths.back());
  if (!settled.deployment) return Refuse(settled.error);
  for (const std::string& warning : settled.warnings) Log(LogLevel::kWarning, warning);
  desktop.autostart().arguments = StartArguments(line);
  return settled.deployment;
}

}  // namespace orv
