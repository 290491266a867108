// The automation server "Excel.Application" on the office suite's spreadsheet, driven through
// its UNO API. Each application object runs its own office process on a private profile.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/automation.h"

namespace orv {

struct UnoOptions {
  // The office's program folder (soffice.bin, unorc, the type libraries).
  std::string program_dir = "/usr/lib/libreoffice/program";
  // Where the private office profiles live, one numbered folder per office that may run at the
  // same time. Empty: $XDG_CACHE_HOME/OrvDesk/office-profiles (~/.cache/... without it).
  std::string profile_root;
  // How many offices of ours may run at once (one profile each).
  int max_profiles = 8;
  // From starting the office to a working connection (a first start on a new profile
  // restarts once and takes a few seconds).
  int connect_timeout_ms = 30000;
  // Reads the text the system clipboard holds, from the server's call thread; nothing when it
  // holds none. "PasteSpecial" pastes what it gives (and fails without it): the office is
  // never asked for the system clipboard itself.
  std::function<std::optional<std::u16string>()> clipboard_text;
};

std::unique_ptr<AutomationServer> CreateUnoAutomationServer(const UnoOptions& options = {});

}  // namespace orv
