// The configuration the program starts with.
#pragma once

#include <optional>
#include <string>

#include "app/deployment_config.h"
#include "platform/command_line.h"
#include "platform/desktop.h"

namespace orv {

// Settles the configuration from the build's default servers, the configuration files and the
// command line. A wrong value, no servers or plain http that is not allowed give nothing: the
// reason is logged and shown to the user in a box. Ignored items and allowed plain http are
// logged as warnings. The command line's own options are kept for the autostart entry.
std::optional<Deployment> SettleDeployment(const CommandLine& line, Desktop& desktop,
                                           const std::string& build_servers);

}  // namespace orv
