// orvdesk: the program's entry.
#include <clocale>
#include <cstdio>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/fm_main.h"
#include "app/page_call_demo.h"
#include "app/server_list.h"
#include "platform/desktop.h"

#ifndef ORVDESK_SERVERS
#define ORVDESK_SERVERS ""
#endif
#ifndef ORVDESK_VERSION
#define ORVDESK_VERSION "unknown"
#endif

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  std::vector<std::string> args(argv + 1, argv + argc);
  for (const std::string& a : args) {
    if (orv::IsRegistrationSwitch(a)) return 0;
  }
  if (!args.empty() && args[0] == "--version") {
    std::printf("orvdesk %s\n", ORVDESK_VERSION);
    return 0;
  }
  if (!args.empty() && args[0] == "--call") {
    return orv::RunPageCallDemo(std::vector<std::string>(args.begin() + 1, args.end()));
  }
  std::string servers = ORVDESK_SERVERS;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--servers" && i + 1 < args.size()) {
      servers = args[i + 1];
    } else if (args[i].rfind("--servers=", 0) == 0) {
      servers = args[i].substr(10);
    }
  }
  std::unique_ptr<orv::Desktop> desktop = orv::CreateDesktop(&argc, &argv);
  if (!desktop) {
    std::fprintf(stderr, "orvdesk: cannot open the display\n");
    return 1;
  }
  orv::TFmMain form(*desktop, orv::ParseServerList(servers));
  form.FormCreate();
  desktop->Run();
  return 0;
}
