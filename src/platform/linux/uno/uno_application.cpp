// The "Application": the way to the workbooks and the active sheet, and what shows the office
// to the user or ends it.
#include "platform/linux/uno/uno_object.h"

namespace orv::uno {

namespace {

class Application final : public UnoObject {
 public:
  using UnoObject::UnoObject;

 private:
  std::span<const Member> Members() const override {
    static const Member kMembers[] = {
        {u"Workbooks", Access::kGet, 0, 0, &GetWorkbooks},
        {u"ActiveWorkbook", Access::kGet, 0, 0, &GetActiveWorkbook},
        {u"ActiveSheet", Access::kGet, 0, 0, &GetActiveSheet},
        {u"Caption", Access::kPut, 1, 1, &PutCaption},
        {u"WindowState", Access::kPut, 1, 1, &PutWindowState},
        {u"Visible", Access::kPut, 1, 1, &PutVisible},
        {u"Quit", Access::kMethod, 0, 0, &Quit},
    };
    return kMembers;
  }
  std::string TypeName() const override { return "Application"; }

  static AutomationValue GetWorkbooks(UnoObject& self, std::vector<AutomationArg>&) {
    self.state().CheckRunning();
    return {{}, MakeWorkbooks(self.office())};
  }

  static AutomationValue GetActiveWorkbook(UnoObject& self, std::vector<AutomationArg>&) {
    return {{}, MakeWorkbook(self.office(), self.state().ActiveDocument())};
  }

  static AutomationValue GetActiveSheet(UnoObject& self, std::vector<AutomationArg>&) {
    return {{}, MakeActiveSheet(self.office(), self.state().ActiveDocument())};
  }

  static AutomationValue PutCaption(UnoObject& self, std::vector<AutomationArg>& args) {
    self.state().caption = RequiredArg(args, 0).ToText();
    self.state().CheckRunning();
    if (self.state().visible) ShowWindows(self.state());
    return Nothing();
  }

  // 3 (or -4137) maximised, 2, 6, 7 (or -4140) minimised, anything else a normal window;
  // applied when the windows are shown.
  static AutomationValue PutWindowState(UnoObject& self, std::vector<AutomationArg>& args) {
    self.state().window_state = RequiredArg(args, 0).ToInt32();
    self.state().CheckRunning();
    if (self.state().visible) ShowWindows(self.state());
    return Nothing();
  }

  // Shown, the office belongs to the user: it stays when the last object is released.
  static AutomationValue PutVisible(UnoObject& self, std::vector<AutomationArg>& args) {
    const bool visible = ToBool(RequiredArg(args, 0));
    OfficeState& state = self.state();
    state.CheckRunning();
    if (visible) {
      ShowWindows(state);
    } else {
      HideWindows(state);
    }
    state.visible = visible;
    return Nothing();
  }

  static AutomationValue Quit(UnoObject& self, std::vector<AutomationArg>&) {
    OfficeState& state = self.state();
    state.CheckRunning();
    state.quit = true;
    Terminate(state);
    return Nothing();
  }
};

}  // namespace

AutomationRef MakeApplication(std::shared_ptr<Office> office) {
  return std::make_shared<Application>(std::move(office));
}

}  // namespace orv::uno
