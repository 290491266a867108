// The objects the automation server hands out: each has a fixed table of members, carried out
// with the office's UNO API on the server's call thread.
//
// Member names are looked up here, never through the office's generic invocation: an unknown
// name sent there ends the whole connection.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/automation.h"
#include "platform/linux/uno/uno_office.h"

namespace orv::uno {

enum class Access { kGet, kPut, kMethod };

class UnoObject;
using Handler = AutomationValue (*)(UnoObject& self, std::vector<AutomationArg>& args);

struct Member {
  const char16_t* name;
  Access access;
  size_t min_args;
  size_t max_args;
  Handler handler;
};

class UnoObject : public AutomationObject {
 public:
  explicit UnoObject(std::shared_ptr<Office> office) : office_(std::move(office)) {}

  AutomationValue Invoke(std::u16string_view member, InvokeKind kind,
                         std::vector<AutomationArg>& args) override;

  OfficeState& state() { return *office_->state; }
  const std::shared_ptr<Office>& office() { return office_; }

 protected:
  virtual std::span<const Member> Members() const = 0;
  virtual std::string TypeName() const = 0;
  // Releases UNO references on the call thread.
  template <typename T>
  void ReleaseOnThread(T& holder) {
    office_->thread->Post(
        [moved = std::make_shared<T>(std::move(holder))]() mutable { moved.reset(); });
  }

 private:
  std::shared_ptr<Office> office_;
};

// The argument at `i`; an error when it is missing.
const Variant& RequiredArg(std::vector<AutomationArg>& args, size_t i);

inline AutomationValue Nothing() {
  return {};
}

// The objects of the server (uno_application.cpp, uno_workbook.cpp, uno_sheet.cpp).
AutomationRef MakeApplication(std::shared_ptr<Office> office);
AutomationRef MakeWorkbooks(std::shared_ptr<Office> office);
AutomationRef MakeWorkbook(std::shared_ptr<Office> office, Reference<css::frame::XModel> document);
// The document's active sheet.
AutomationRef MakeActiveSheet(std::shared_ptr<Office> office,
                              Reference<css::frame::XModel> document);

}  // namespace orv::uno
