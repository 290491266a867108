#include "app/deployment_start.h"

#include "platform/deployment_files.h"
#include "platform/log.h"
#include "platform/start_failure.h"

namespace orv {

namespace {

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
  SettledDeployment settled =
      LoadDeployment(build_servers, DeploymentConfigPaths(),
                     SettingsFromOptions(line.servers, line.webapp_domain, line.sign_in_hosts));
  for (const std::string& warning : settled.warnings) Log(LogLevel::kWarning, warning);
  if (!settled.deployment) {
    Log(LogLevel::kError, settled.error);
    ShowStartFailure(settled.error);
    return std::nullopt;
  }
  desktop.autostart().arguments = StartArguments(line);
  return settled.deployment;
}

}  // namespace orv
