// A recording automation server: every object is named by the path of members that led to it
// ("app.ActiveSheet.Rows(&5)") and every member access is one line of the shared log, in order:
//   "create Excel.Application", "get app.workBooks", "call app.workBooks.Open(&/x.xlsx)",
//   "put app.Visible = True"; by-reference arguments carry "&", missing ones "<missing>".
// A member whose path (without arguments, e.g. "app.ActiveWorkBook.SaveAs") is in `failing`
// throws after being logged.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/automation.h"
#include "shared/automation_error.h"
#include "shared/utf16.h"

namespace orv::test {

class RecordingAutomation final : public AutomationServer {
 public:
  std::vector<std::string>& log;
  std::set<std::string> failing;
  bool create_fails = false;

  explicit RecordingAutomation(std::vector<std::string>& shared_log) : log(shared_log) {}

  AutomationRef Create(std::u16string_view prog_id) override {
    log.push_back("create " + Utf16ToUtf8(prog_id));
    if (create_fails) return nullptr;
    return std::make_shared<Object>(*this, "app");
  }

 private:
  class Object final : public AutomationObject {
   public:
    Object(RecordingAutomation& owner, std::string path) : owner_(owner), path_(std::move(path)) {}

    AutomationValue Invoke(std::u16string_view member, InvokeKind kind,
                           std::vector<AutomationArg>& args) override {
      const std::string name = path_ + "." + Utf16ToUtf8(member);
      std::string line;
      if (kind == InvokeKind::kPropertyPut) {
        line = "put " + name + " = " + Text(args.at(0));
      } else {
        std::string list;
        for (const AutomationArg& a : args) list += (list.empty() ? "" : ",") + Text(a);
        line = (kind == InvokeKind::kMethod ? "call " : "get ") + name +
               (args.empty() ? "" : "(" + list + ")");
      }
      owner_.log.push_back(line);
      if (owner_.failing.count(name) != 0) throw AutomationError(kUnexpected, name + " failed");
      if (kind != InvokeKind::kPropertyGet && kind != InvokeKind::kMethodOrPropertyGet) return {};
      return {{}, std::make_shared<Object>(owner_, line.substr(4))};
    }

   private:
    static std::string Text(const AutomationArg& a) {
      switch (a.kind) {
        case AutomationArg::Kind::kMissing:
          return "<missing>";
        case AutomationArg::Kind::kByReference:
          return "&" + Utf16ToUtf8(a.Value().ToText());
        case AutomationArg::Kind::kByValue:
          break;
      }
      return Utf16ToUtf8(a.Value().ToText());
    }

    RecordingAutomation& owner_;
    std::string path_;
  };
};

}  // namespace orv::test
