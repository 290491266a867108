// What the program reaches without a window system (`orvdesk --call`): the folders, the
// settings store, HTTP and program start. The dialogs answer as a dialog that could not show.
#pragma once

#include <memory>

#include "platform/file_dialogs.h"
#include "platform/folders.h"
#include "platform/http_transfer.h"
#include "platform/program_start.h"
#include "platform/settings_hive.h"

namespace orv {

class HeadlessSystem {
 public:
  virtual ~HeadlessSystem() = default;
  virtual const Folders& folders() = 0;
  // The user's settings; one that fails every operation when the store cannot be opened.
  virtual SettingsHive& hive() = 0;
  virtual HttpTransfer& http() = 0;
  virtual FileDialogs& dialogs() = 0;
  virtual ProgramStart& programs() = 0;
};

// The platform's own (src/platform/linux/headless_system.cpp).
std::unique_ptr<HeadlessSystem> CreateHeadlessSystem();

}  // namespace orv
