// orvdesk: the program's entry.
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/deployment_start.h"
#include "app/fm_main.h"
#include "app/one_instance.h"
#include "app/page_call_demo.h"
#include "app/registration_switch.h"
#include "platform/command_line.h"
#include "platform/desktop.h"
#include "platform/log.h"

#ifndef ORVDESK_SERVERS
#define ORVDESK_SERVERS ""
#endif
#ifndef ORVDESK_VERSION
#define ORVDESK_VERSION "unknown"
#endif

namespace {

// Variables that make the web engine open an inspector server, through which anyone who can
// reach the port could read and drive the page, and with it the page's object.
constexpr const char* kInspectorVariables[] = {"WEBKIT_INSPECTOR_SERVER",
                                               "WEBKIT_INSPECTOR_HTTP_SERVER"};

// The user's data, settings and caches live below HOME (unless the XDG variables say
// otherwise); without it they would end up in a folder other users may share.
bool HomeIsSet() {
  const char* home = std::getenv("HOME");
  return home != nullptr && home[0] == '/';
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything can start a web process, which inherits the environment.
  for (const char* name : kInspectorVariables) unsetenv(name);
  std::setlocale(LC_ALL, "");
  // The registration switches ("/regserver", "-UnRegServer", ...) are no options of the usual
  // form; where an option may stand, there is nothing to register here.
  if (orv::HasRegistrationSwitch(argc, argv)) return 0;
  std::optional<orv::CommandLine> line = orv::ParseCommandLine(&argc, &argv);
  if (!line) return 2;
  orv::SetLogLevel(line->log_level);
  if (line->version) {
    std::printf("orvdesk %s\n", ORVDESK_VERSION);
    return 0;
  }
  if (!HomeIsSet()) {
    orv::Log(orv::LogLevel::kError,
             "HOME is not set (or not an absolute path); the program keeps the user's files "
             "below it and does not start without it");
    return 1;
  }
  // A --call run writes no log file: its result and errors go to its own output.
  if (line->call) return orv::RunPageCallDemo(line->call_args);
  orv::OpenLogFile(orv::DefaultLogFolder());
  orv::Log(orv::LogLevel::kInfo, "orvdesk " ORVDESK_VERSION " starts");
  // One program per user and display: a second start only brings the first one forward.
  orv::OneInstance instance;
  if (std::optional<int> status = instance.HandOver()) return *status;
  std::unique_ptr<orv::Desktop> desktop = orv::CreateDesktop(&argc, &argv);
  if (!desktop) {
    orv::Log(orv::LogLevel::kError, "cannot open the display");
    return 1;
  }
  if (line->attempt_timeout_seconds > 0) {
    desktop->window().attempt_timeout_ms = line->attempt_timeout_seconds * 1000;
  }
  std::optional<orv::Deployment> deployment =
      orv::SettleDeployment(*line, *desktop, ORVDESK_SERVERS);
  if (!deployment) return 1;
  desktop->page().SetSignInHosts(deployment->sign_in_hosts);
  if (line->developer) desktop->page().EnableDeveloperTools();
  orv::TFmMain form(*desktop, deployment->servers);
  if (deployment->webapp_domain) form.SetWebAppDomain(*deployment->webapp_domain);
  instance.Serve(form, *desktop);
  form.FormCreate();
  desktop->Run();
  return 0;
}
