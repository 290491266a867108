// The automation server "Excel.Application" on the office suite's spreadsheet (see
// uno_automation.h). The objects are in uno_application.cpp, uno_workbook.cpp and
// uno_sheet.cpp; the office's process and connection in uno_office.cpp.
#include "platform/linux/uno/uno_automation.h"

#include "platform/linux/uno/uno_object.h"
#include "platform/linux/system/xdg_folders.h"

namespace orv {

namespace {

std::string DefaultProfileRoot() {
  return XdgCacheHome() + "/OrvDesk/office-profiles";
}

class UnoAutomationServer final : public AutomationServer {
 public:
  explicit UnoAutomationServer(UnoOptions options)
      : options_(std::move(options)), thread_(std::make_shared<UnoCallThread>()) {
    if (options_.profile_root.empty()) options_.profile_root = DefaultProfileRoot();
  }

  AutomationRef Create(std::u16string_view prog_id) override {
    if (!EqualsIgnoreAsciiCase(prog_id, u"Excel.Application")) return nullptr;
    std::shared_ptr<uno::Office> office;
    try {
      thread_->Run([&] {
        try {
          office = uno::StartOffice(options_, thread_);
        } catch (const uno::css::uno::Exception&) {
          office = nullptr;
        }
      });
    } catch (...) {
      // The office refused, or this process cannot speak UNO: no object.
      return nullptr;
    }
    if (!office) return nullptr;
    return uno::MakeApplication(std::move(office));
  }

 private:
  UnoOptions options_;
  std::shared_ptr<UnoCallThread> thread_;
};

}  // namespace

std::unique_ptr<AutomationServer> CreateUnoAutomationServer(const UnoOptions& options) {
  return std::make_unique<UnoAutomationServer>(options);
}

}  // namespace orv
