#include "platform/headless_system.h"

#include "platform/linux/system/curl_http_transfer.h"
#include "platform/linux/system/glib_program_start.h"
#include "platform/linux/system/sqlite_hive.h"
#include "platform/linux/system/xdg_folders.h"

namespace orv {

namespace {

class LinuxHeadlessSystem final : public HeadlessSystem {
 public:
  LinuxHeadlessSystem() : hive_(SqliteHive::Open(SqliteHive::DefaultPath())) {}
  const Folders& folders() override { return folders_; }
  // When opening the database gave no object, hive_ is null and callers get unavailable_ instead,
  // so they never see a null.
  SettingsHive& hive() override { return hive_ ? *hive_ : unavailable_; }
  HttpTransfer& http() override { return http_; }
  FileDialogs& dialogs() override { return dialogs_; }
  ProgramStart& programs() override { return programs_; }

 private:
  XdgFolders folders_;
  std::unique_ptr<SettingsHive> hive_;
  UnavailableHive unavailable_;
  CurlHttpTransfer http_;
  UnavailableFileDialogs dialogs_;
  GlibProgramStart programs_;
};

}  // namespace

std::unique_ptr<HeadlessSystem> CreateHeadlessSystem() {
  return std::make_unique<LinuxHeadlessSystem>();
}

}  // namespace orv
