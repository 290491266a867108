// The program's command line, as the user typed it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/log.h"

namespace orv {

// The longest --attempt-timeout: its milliseconds still fit the window's int.
inline constexpr int kMaxAttemptTimeoutSeconds = 2147483;

struct CommandLine {
  bool version = false;                      // --version
  bool call = false;                         // --call METHOD [ARG...]
  std::vector<std::string> call_args;        // METHOD and its arguments
  std::optional<std::string> servers;        // --servers URL1,URL2,URL3
  std::optional<std::string> webapp_domain;  // --webapp-domain DOMAIN
  int attempt_timeout_seconds = 0;           // --attempt-timeout SECONDS; 0: the default
  // --sign-in-hosts HOST,HOST: host names besides the servers' that the main view may show (a
  // sign-in page of another host); none by default.
  std::vector<std::string> sign_in_hosts;
  LogLevel log_level = LogLevel::kInfo;  // --log-level error|warning|info|debug
  // --developer: the engine's web inspector and a reload key, for the page's authors.
  bool developer = false;
};

// Parses the options (the toolkit's own among them, e.g. --display) and removes them from
// argc/argv. --help and its variants print the options and end the program with status 0,
// without a display. An unknown option, a missing or malformed value or a stray argument prints
// the error and the usage on standard error and gives nothing.
std::optional<CommandLine> ParseCommandLine(int* argc, char*** argv);

}  // namespace orv
