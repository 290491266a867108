// One office driven by the automation server: its process, the UNO connection to it, the
// documents the objects have opened, and what is to happen to its windows. Touched only on
// the server's call thread.
#pragma once

#include <com/sun/star/frame/XDesktop2.hpp>
#include <com/sun/star/frame/XFrame.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/uno/XComponentContext.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/uno/uno_automation.h"
#include "platform/linux/uno/uno_call_thread.h"
#include "platform/linux/uno/uno_office_process.h"
#include "platform/linux/uno/uno_support.h"

namespace orv::uno {

struct OfficeState {
  std::unique_ptr<OfficeProcess> process;
  Reference<css::lang::XComponent> bridge;
  Reference<css::uno::XComponentContext> context;
  Reference<css::frame::XDesktop2> desktop;
  std::vector<Reference<css::frame::XModel>> documents;  // open ones; the last is active
  std::u16string caption;
  int32_t window_state = 0;
  bool visible = false;
  bool quit = false;

  void CheckRunning() const {
    if (quit) Fail("the application has quit");
  }
  Reference<css::frame::XModel> ActiveDocument() const {
    CheckRunning();
    if (documents.empty()) Fail("no workbook is open");
    return documents.back();
  }
  void Forget(const Reference<css::frame::XModel>& model) {
    std::erase_if(documents, [&](const auto& d) { return d == model; });
  }
};

// What every object of one office shares. The last object released ends the office unless it
// was shown to the user.
struct Office {
  std::shared_ptr<UnoCallThread> thread;
  std::shared_ptr<OfficeState> state = std::make_shared<OfficeState>();
  // Reads the text the system clipboard holds (see UnoOptions).
  std::function<std::optional<std::u16string>()> clipboard_text;

  ~Office();
};

// Starts an office on a profile of its own and connects to it; nothing when it cannot.
// Runs on the call thread.
std::shared_ptr<Office> StartOffice(const UnoOptions& options,
                                    std::shared_ptr<UnoCallThread> thread);

Reference<css::frame::XFrame> FrameOf(const Reference<css::frame::XModel>& model);
// Closes a document without asking.
void CloseDocument(const Reference<css::frame::XModel>& document);
// Closes every document without asking and ends the office.
void Terminate(OfficeState& state);
// Shows the documents' windows with the caption and window state asked for.
void ShowWindows(OfficeState& state);
void HideWindows(OfficeState& state);
// Runs a command of the document's window, as its menu would.
void Dispatch(OfficeState& state, const Reference<css::frame::XModel>& document,
              const char* command);

}  // namespace orv::uno
