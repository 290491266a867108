/*
 * Prints a document and turns the outcome of its print job into a plain return or an error. Print
 * registers a PrintWatcher on the document before printing starts, so that no event of the job is
 * missed. The office reports states through printJobEvent, and WaitForEnd blocks until one of them
 * is something other than JOB_STARTED or the time is up. The two sides share the list of states
 * under one mutex. The listener is removed on the normal and on the failing path.
 */
#include "platform/linux/uno/uno_printing.h"

#include <com/sun/star/view/PrintableState.hpp>
#include <com/sun/star/view/XPrintJobBroadcaster.hpp>
#include <com/sun/star/view/XPrintJobListener.hpp>
#include <com/sun/star/view/XPrintable.hpp>
#include <cppuhelper/implbase1.hxx>
#include <rtl/ref.hxx>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <vector>

namespace orv::uno {

namespace {

// Watches one print job to its end.
class PrintWatcher : public cppu::WeakImplHelper1<css::view::XPrintJobListener> {
 public:
  void SAL_CALL printJobEvent(const css::view::PrintJobEvent& event) override {
    std::lock_guard lock(mutex_);
    states_.push_back(event.State);
    changed_.notify_all();
  }
  void SAL_CALL disposing(const css::lang::EventObject&) override {}

  // The job's end (spooled, completed or one of the failures), or JOB_STARTED when it has only
  // started in time, or nothing at all.
  std::optional<css::view::PrintableState> WaitForEnd(int milliseconds) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] {
      return std::any_of(states_.begin(), states_.end(),
                         [](auto state) { return state != css::view::PrintableState_JOB_STARTED; });
    });
    // The first state that is not JOB_STARTED decides: STARTED, SPOOLED, COMPLETED gives SPOOLED.
    for (auto state : states_) {
      if (state != css::view::PrintableState_JOB_STARTED) return state;
    }
    if (!states_.empty()) return states_.front();
    return std::nullopt;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<css::view::PrintableState> states_;
};

}  // namespace

void Print(const Reference<css::frame::XModel>& document) {
  Reference<css::view::XPrintJobBroadcaster> broadcaster(document, UNO_QUERY_THROW);
  rtl::Reference<PrintWatcher> watcher(new PrintWatcher);
  Reference<css::view::XPrintJobListener> listener(watcher.get());
  broadcaster->addPrintJobListener(listener);
  std::optional<css::view::PrintableState> end;
  try {
    Reference<css::view::XPrintable>(document, UNO_QUERY_THROW)
        ->print(Properties(Property("Wait", Any(true))));
    end = watcher->WaitForEnd(kPrintWaitMs);
  } catch (...) {
    broadcaster->removePrintJobListener(listener);
    throw;
  }
  broadcaster->removePrintJobListener(listener);
  // Nothing at all means that not one event came in, which is an error; JOB_STARTED alone reaches
  // the default branch and counts as success.
  if (!end) Fail("no print job was started");
  switch (*end) {
    case css::view::PrintableState_JOB_ABORTED:
      Fail("the print job was aborted");
    case css::view::PrintableState_JOB_FAILED:
      Fail("the print job failed");
    case css::view::PrintableState_JOB_SPOOLING_FAILED:
      Fail("the print job could not be spooled (no printer?)");
    default:
      return;  // spooled, completed, or still running after the wait
  }
}

}  // namespace orv::uno
