#include "platform/linux/uno/uno_office.h"

#include <sys/stat.h>
#include <com/sun/star/awt/XTopWindow2.hpp>
#include <com/sun/star/awt/XWindow.hpp>
#include <com/sun/star/bridge/BridgeFactory.hpp>
#include <com/sun/star/bridge/XBridge.hpp>
#include <com/sun/star/connection/Connector.hpp>
#include <com/sun/star/connection/XConnection.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/frame/DispatchHelper.hpp>
#include <com/sun/star/frame/DispatchResultEvent.hpp>
#include <com/sun/star/frame/DispatchResultState.hpp>
#include <com/sun/star/frame/XController.hpp>
#include <com/sun/star/frame/XDispatchProvider.hpp>
#include <com/sun/star/frame/XTitle.hpp>
#include <com/sun/star/util/CloseVetoException.hpp>
#include <com/sun/star/util/XCloseable.hpp>
#include <cppuhelper/bootstrap.hxx>
#include <rtl/bootstrap.hxx>

#include <chrono>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/linux/system/posix_file_system.h"

namespace orv::uno {

namespace {

// This process's own UNO context, with the office's API types known (without them, creating
// the office's services through the bridge fails). Made once and kept until the process ends:
// UNO does not take well to being torn down at exit.
Reference<css::uno::XComponentContext> LocalContext(const std::string& program_dir) {
  static std::mutex mutex;
  static auto* context = new Reference<css::uno::XComponentContext>;
  std::lock_guard lock(mutex);
  if (!context->is()) {
    rtl::Bootstrap::set("URE_MORE_TYPES",
                        ToOUString(FileUrlFromPath(program_dir + "/types/offapi.rdb")));
    *context = cppu::defaultBootstrap_InitialComponentContext(
        ToOUString(FileUrlFromPath(program_dir + "/unorc")));
  }
  return *context;
}

}  // namespace

Reference<css::frame::XFrame> FrameOf(const Reference<css::frame::XModel>& model) {
  Reference<css::frame::XController> controller = model->getCurrentController();
  if (!controller.is()) Fail("the workbook has no window");
  return controller->getFrame();
}

// Closes a document without asking. A window that is still busy (a print job that has just
// failed keeps it so for a moment) refuses for a while.
void CloseDocument(const Reference<css::frame::XModel>& document) {
  Reference<css::util::XCloseable> closeable(document, UNO_QUERY_THROW);
  const auto give_up =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kCloseVetoWaitMs);
  for (;;) {
    try {
      closeable->close(true);
      return;
    } catch (const css::util::CloseVetoException&) {
      if (std::chrono::steady_clock::now() >= give_up) throw;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kRetryMs));
  }
}

// Closes every document without asking and ends the office; the process is killed when it
// does not end in time. Errors of the dying connection are expected and ignored.
void Terminate(OfficeState& state) {
  bool closed = true;
  for (auto& document : state.documents) {
    try {
      CloseDocument(document);
    } catch (const css::uno::Exception&) {
      closed = false;
    }
  }
  state.documents.clear();
  // The office's terminate may take long to answer (with its KDE interface, 14 s or more after
  // the documents are closed), so it runs on a thread of its own while this one waits for the
  // process to end; a call still waiting then ends with the connection.
  std::thread terminating;
  if (state.desktop.is() && closed) {
    terminating = std::thread([desktop = state.desktop] {
      try {
        desktop->terminate();
      } catch (const css::uno::Exception&) {
        // The connection ends with the office, often before the answer.
      }
    });
  }
  const bool ended =
      !state.process || (terminating.joinable() && state.process->WaitForExit(kTerminateWaitMs));
  if (state.process && !ended) state.process->Kill();
  try {
    if (state.bridge.is()) state.bridge->dispose();
  } catch (const css::uno::Exception&) {
  }
  if (terminating.joinable()) terminating.join();
  state.desktop.clear();
  state.context.clear();
  state.bridge.clear();
}

// Shows the documents' windows with the caption and window state asked for, the active one in
// front. The title keeps the document's name in front of the caption, so the window can still
// be found by the file name.
void ShowWindows(OfficeState& state) {
  for (auto& document : state.documents) {
    Reference<css::frame::XFrame> frame = FrameOf(document);
    if (!state.caption.empty()) {
      Reference<css::frame::XTitle> document_title(document, UNO_QUERY);
      OUString title = ToOUString(state.caption);
      if (document_title.is()) title = document_title->getTitle() + " - " + title;
      Reference<css::frame::XTitle>(frame, UNO_QUERY_THROW)->setTitle(title);
    }
    Reference<css::awt::XWindow> window = frame->getContainerWindow();
    Reference<css::awt::XTopWindow2> top(window, UNO_QUERY);
    const bool maximised = state.window_state == 3 || state.window_state == -4137;
    const bool minimised = state.window_state == 2 || state.window_state == 6 ||
                           state.window_state == 7 || state.window_state == -4140;
    if (top.is() && !minimised) top->setIsMaximized(maximised);
    window->setVisible(true);
    if (top.is()) {
      if (minimised) {
        top->setIsMinimized(true);
      } else {
        top->toFront();
      }
    }
  }
}

void HideWindows(OfficeState& state) {
  for (auto& document : state.documents) FrameOf(document)->getContainerWindow()->setVisible(false);
}

// Runs a command of the document's window, as its menu would. An empty result means the
// command is not available there.
void Dispatch(OfficeState& state, const Reference<css::frame::XModel>& document,
              const char* command) {
  Reference<css::frame::XDispatchHelper> helper = css::frame::DispatchHelper::create(state.context);
  Reference<css::frame::XDispatchProvider> provider(FrameOf(document), UNO_QUERY_THROW);
  const Any result = helper->executeDispatch(provider, OUString::createFromAscii(command), "_self",
                                             0, Sequence<css::beans::PropertyValue>());
  css::frame::DispatchResultEvent event;
  if (!result.hasValue()) Fail(std::string(command) + " is not available");
  if ((result >>= event) && event.State == css::frame::DispatchResultState::FAILURE) {
    Fail(std::string(command) + " failed");
  }
}

Office::~Office() {
  auto owned = std::move(state);
  try {
    thread->Run([owned] {
      OfficeState& s = *owned;
      if (s.quit || !s.process) return;
      if (s.visible) {
        s.documents.clear();
        s.desktop.clear();
        s.context.clear();
        try {
          if (s.bridge.is()) s.bridge->dispose();
        } catch (const css::uno::Exception&) {
        }
        s.bridge.clear();
        s.process->HandOver();
      } else {
        Terminate(s);
      }
    });
    thread->Post([owned = std::move(owned)]() mutable { owned.reset(); });
  } catch (...) {
    // Nothing to report to at release.
  }
}

std::shared_ptr<Office> StartOffice(const UnoOptions& options,
                                    std::shared_ptr<UnoCallThread> thread) {
  auto office = std::make_shared<Office>();
  office->thread = std::move(thread);
  office->clipboard_text = options.clipboard_text;
  OfficeState& state = *office->state;
  std::string error;
  OfficeProcess::Options process_options{options.program_dir, options.profile_root,
                                         options.max_profiles};
  state.process = OfficeProcess::Start(process_options, error);
  if (!state.process) return nullptr;
  // From here on a failure ends the office at once.
  struct EndOnFailure {
    OfficeState& state;
    bool connected = false;
    ~EndOnFailure() {
      if (!connected) state.process.reset();
    }
  } end_on_failure{state};

  const Reference<css::uno::XComponentContext> local = LocalContext(options.program_dir);
  const Reference<css::connection::XConnector> connector =
      css::connection::Connector::create(local);
  const Reference<css::bridge::XBridgeFactory2> bridges = css::bridge::BridgeFactory::create(local);
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(options.connect_timeout_ms);
  bool restarted = false;
  while (std::chrono::steady_clock::now() < deadline) {
    if (std::optional<int> code = state.process->ExitCode()) {
      // A new profile: the office sets it up, then asks to be started again.
      if (*code != kRestartExitCode || restarted || !state.process->Restart(error)) break;
      restarted = true;
    }
    // The office's socket lies in the machine's shared temporary folder. Until the office has
    // made it there is nothing to connect to; one that is not this user's socket was made by
    // someone else, who would receive what we send: the office cannot be reached safely.
    const std::string pipe = state.process->PipePath();
    struct stat st {};
    if (lstat(pipe.c_str(), &st) != 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(kRetryMs));
      continue;
    }
    if (!IsOwnSocket(pipe)) break;
    try {
      Reference<css::connection::XConnection> connection =
          connector->connect(ToOUString(state.process->ConnectDescription()));
      Reference<css::bridge::XBridge> bridge =
          bridges->createBridge("", "urp", connection, nullptr);
      state.bridge.set(bridge, UNO_QUERY_THROW);
      state.context.set(bridge->getInstance("StarOffice.ComponentContext"), UNO_QUERY_THROW);
      state.desktop = css::frame::Desktop::create(state.context);
      end_on_failure.connected = true;
      return office;
    } catch (const css::uno::Exception&) {
      state.context.clear();
      if (state.bridge.is()) {
        try {
          state.bridge->dispose();
        } catch (const css::uno::Exception&) {
        }
        state.bridge.clear();
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kRetryMs));
  }
  return nullptr;
}

}  // namespace orv::uno
