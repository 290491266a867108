// "Excel.Application" on the office suite's spreadsheet: a fixed table of members per object,
// each carried out with the office's UNO API on the server's one call thread.
//
// Member names are looked up here, never through the office's generic invocation: an unknown
// name sent there ends the whole connection.
#include "platform/linux/uno_automation.h"

#include <com/sun/star/awt/XTopWindow2.hpp>
#include <com/sun/star/awt/XWindow.hpp>
#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/bridge/BridgeFactory.hpp>
#include <com/sun/star/bridge/XBridge.hpp>
#include <com/sun/star/connection/Connector.hpp>
#include <com/sun/star/connection/NoConnectException.hpp>
#include <com/sun/star/connection/XConnection.hpp>
#include <com/sun/star/datatransfer/UnsupportedFlavorException.hpp>
#include <com/sun/star/datatransfer/XTransferable.hpp>
#include <com/sun/star/datatransfer/XTransferableSupplier.hpp>
#include <com/sun/star/datatransfer/clipboard/SystemClipboard.hpp>
#include <com/sun/star/datatransfer/clipboard/XSystemClipboard.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/frame/DispatchHelper.hpp>
#include <com/sun/star/frame/DispatchResultEvent.hpp>
#include <com/sun/star/frame/DispatchResultState.hpp>
#include <com/sun/star/frame/XComponentLoader.hpp>
#include <com/sun/star/frame/XController.hpp>
#include <com/sun/star/frame/XDesktop2.hpp>
#include <com/sun/star/frame/XDispatchProvider.hpp>
#include <com/sun/star/frame/XFrame.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/frame/XTitle.hpp>
#include <com/sun/star/lang/DisposedException.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/sheet/XSpreadsheet.hpp>
#include <com/sun/star/sheet/XSpreadsheetView.hpp>
#include <com/sun/star/table/XCellRange.hpp>
#include <com/sun/star/table/XColumnRowRange.hpp>
#include <com/sun/star/table/XTableRows.hpp>
#include <com/sun/star/uno/XComponentContext.hpp>
#include <com/sun/star/util/CloseVetoException.hpp>
#include <com/sun/star/util/XCloseable.hpp>
#include <com/sun/star/util/XModifiable.hpp>
#include <com/sun/star/view/PrintableState.hpp>
#include <com/sun/star/view/XPrintJobBroadcaster.hpp>
#include <com/sun/star/view/XPrintJobListener.hpp>
#include <com/sun/star/view/XPrintable.hpp>
#include <com/sun/star/view/XSelectionSupplier.hpp>
#include <cppuhelper/bootstrap.hxx>
#include <cppuhelper/exc_hlp.hxx>
#include <cppuhelper/implbase1.hxx>
#include <rtl/bootstrap.hxx>
#include <rtl/ref.hxx>
#include <rtl/ustring.hxx>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <thread>

#include "platform/linux/uno_call_thread.h"
#include "platform/linux/uno_office_process.h"
#include "platform/utf16.h"

namespace orv {

namespace {

namespace css = com::sun::star;
using css::uno::Any;
using css::uno::Reference;
using css::uno::Sequence;
using css::uno::UNO_QUERY;
using css::uno::UNO_QUERY_THROW;
using rtl::OUString;

// Statuses of failing members (besides the shared ones).
constexpr int32_t kDispMemberNotFound = static_cast<int32_t>(0x80020003u);  // DISP_E_MEMBERNOTFOUND
// The codes have their top bit set, so each is written unsigned and then cast: 0x80020009 becomes
// -2147352567 as an int32_t.
constexpr int32_t kDispException = static_cast<int32_t>(0x80020009u);       // DISP_E_EXCEPTION
constexpr int32_t kDispParamNotOptional = static_cast<int32_t>(0x8002000Fu);

constexpr int kCloseWaitMs = 10000;
// Bounds the retries in CloseDocument: with a pause of kRetryMs between tries, 3000 / 25 allows
// about 120 of them before the veto is passed on.
constexpr int kCloseVetoWaitMs = 3000;
constexpr int kPrintWaitMs = 30000;
constexpr int kRetryMs = 25;
constexpr int kRestartExitCode = 81;

// The length is handed over explicitly, so the view needs no terminating zero and a zero inside it
// is kept. The cast only changes the name of the 16-bit unit; nothing is converted.
OUString ToOUString(std::u16string_view text) {
  return OUString(reinterpret_cast<const sal_Unicode*>(text.data()),
                  static_cast<sal_Int32>(text.size()));
}
OUString ToOUString(const std::string& utf8) {
  return OUString(utf8.data(), static_cast<sal_Int32>(utf8.size()), RTL_TEXTENCODING_UTF8);
}
std::u16string ToU16(const OUString& text) {
  return std::u16string(reinterpret_cast<const char16_t*>(text.getStr()),
                        static_cast<size_t>(text.getLength()));
}

css::beans::PropertyValue Property(const char* name, const Any& value) {
  css::beans::PropertyValue property;
  property.Name = OUString::createFromAscii(name);
  property.Value = value;
  return property;
}

// Builds the argument list of a UNO call. The fold over the comma operator runs left to right, so
// the first argument lands at index 0, the second at index 1, and the order of the call is kept.
template <typename... P>
Sequence<css::beans::PropertyValue> Properties(P... properties) {
  Sequence<css::beans::PropertyValue> sequence(static_cast<sal_Int32>(sizeof...(P)));
  sal_Int32 i = 0;
  ((sequence.getArray()[i++] = properties), ...);
  return sequence;
}

// Marked noreturn so that a function with a result or a case of a switch can end with it, as
// ClipboardText and Print do.
[[noreturn]] void Fail(const std::string& message) {
  throw AutomationError(kDispException, message);
}

// The UNO exception being handled, as a message with its type.
std::string CaughtUnoMessage() {
  // Works only while a catch block is handling a UNO exception. The Any holds the exception under
  // its real type, so a handler that caught the base class still reports the derived name. The
  // result reads like "com.sun.star.io.IOException: " with the text behind it, or is the name
  // alone when the text is empty.
  const Any caught = cppu::getCaughtException();
  std::string message = Utf16ToUtf8(ToU16(caught.getValueTypeName()));
  css::uno::Exception exception;
  if ((caught >>= exception) && !exception.Message.isEmpty()) {
    message += ": " + Utf16ToUtf8(ToU16(exception.Message));
  }
  return message;
}

// This process's own UNO context, with the office's API types known (without them, creating
// the office's services through the bridge fails). Made once and kept until the process ends:
// UNO does not take well to being torn down at exit.
Reference<css::uno::XComponentContext> LocalContext(const std::string& program_dir) {
  // The mutex covers the check and the creation together, so two callers cannot each build a
  // context. program_dir counts only in the call that creates it; later calls get the same context
  // whatever they pass. If the bootstrap throws, the reference stays empty and the next call tries
  // again.
  static std::mutex mutex;
  static auto* context = new Reference<css::uno::XComponentContext>;
  std::lock_guard lock(mutex);
  if (!context->is()) {
    // The variable has to be in place before the context is created, since the types are loaded
    // for that context.
    rtl::Bootstrap::set("URE_MORE_TYPES",
                        ToOUString(FileUrlFromPath(program_dir + "/types/offapi.rdb")));
    *context = cppu::defaultBootstrap_InitialComponentContext(
        ToOUString(FileUrlFromPath(program_dir + "/unorc")));
  }
  return *context;
}

// --- the state of one office, touched only on the call thread ---

struct OfficeState {
  std::unique_ptr<OfficeProcess> process;
  // Held as XComponent because dispose() is the one call made on it once the connection stands;
  // disposing it cuts the connection to the office.
  Reference<css::lang::XComponent> bridge;
  Reference<css::uno::XComponentContext> context;
  Reference<css::frame::XDesktop2> desktop;
  // NewWorkbook appends and Forget removes, so when A and B are opened and B is closed, A is
  // active again. A window the user brings to the front does not change this order.
  std::vector<Reference<css::frame::XModel>> documents;  // open ones; the last is active
  std::u16string caption;
  int32_t window_state = 0;
  // Also decides what the release of the last object does: true hands the office over, false ends
  // it.
  bool visible = false;
  bool quit = false;

  // To be called before a handler uses the office: after Quit the desktop and context references
  // are empty, while the caller may still hold objects of this office.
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
      // The argument true gives ownership to whoever vetoes the close. A veto is retried; other
      // exceptions leave the loop at once.
      closeable->close(true);
      return;
    } catch (const css::util::CloseVetoException&) {
      // The time is checked after a refused try, so the last veto itself is what reaches the
      // caller.
      if (std::chrono::steady_clock::now() >= give_up) throw;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kRetryMs));
  }
}

// Closes every document without asking and ends the office; the process is killed when it
// does not end in time. Errors of the dying connection are expected and ignored.
void Terminate(OfficeState& state) {
  // Carries the chance of an orderly end through the steps. A document that does not close, or a
  // terminate() that answers false, makes it false, and the process is killed without a wait. An
  // exception from terminate() leaves it true, since the office may well be ending; the wait at
  // the bottom then settles it.
  bool ended = true;
  for (auto& document : state.documents) {
    try {
      CloseDocument(document);
    } catch (const css::uno::Exception&) {
      ended = false;
    }
  }
  state.documents.clear();
  try {
    if (state.desktop.is() && ended) ended = state.desktop->terminate();
  } catch (const css::uno::Exception&) {
    // The connection ends with the office, often before the answer.
  }
  // The references into the office are dropped before the bridge is disposed, so that their
  // releases can still travel over it.
  state.desktop.clear();
  state.context.clear();
  try {
    if (state.bridge.is()) state.bridge->dispose();
  } catch (const css::uno::Exception&) {
  }
  state.bridge.clear();
  if (state.process && !(ended && state.process->WaitForExit(kCloseWaitMs))) state.process->Kill();
}

// Shows the documents' windows with the caption and window state asked for, the active one in
// front. The title keeps the document's name in front of the caption, so the window can still
// be found by the file name.
void ShowWindows(OfficeState& state) {
  // The documents are visited in the order they were opened, and each window that is not minimised
  // is raised in turn, so the active one, the last, ends on top.
  for (auto& document : state.documents) {
    Reference<css::frame::XFrame> frame = FrameOf(document);
    if (!state.caption.empty()) {
      // The name is read from the document and not from the frame whose title is set here, so
      // repeated calls do not pile up captions. With the caption Report, a document titled
      // book.xlsx gets the window title "book.xlsx - Report". An empty caption leaves the title
      // alone.
      Reference<css::frame::XTitle> document_title(document, UNO_QUERY);
      OUString title = ToOUString(state.caption);
      if (document_title.is()) title = document_title->getTitle() + " - " + title;
      Reference<css::frame::XTitle>(frame, UNO_QUERY_THROW)->setTitle(title);
    }
    Reference<css::awt::XWindow> window = frame->getContainerWindow();
    Reference<css::awt::XTopWindow2> top(window, UNO_QUERY);
    // A number in neither list gives a normal window: -4137 maximises, 7 minimises, and 1 takes
    // the maximised state away and brings the window to the front.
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
  // A result that is no DispatchResultEvent, or an event with a state other than FAILURE, counts
  // as done. PrintPreview ignores the errors thrown here and judges by the view instead.
  if ((result >>= event) && event.State == css::frame::DispatchResultState::FAILURE) {
    Fail(std::string(command) + " failed");
  }
}

// Watches one print job to its end.
class PrintWatcher : public cppu::WeakImplHelper1<css::view::XPrintJobListener> {
 public:
  // May run on another thread than the one that waits, hence the lock. The states are stored and
  // not just signalled: a job that ends while print() is still running has left its state here
  // before WaitForEnd begins.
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
    // The predicate is tested before the first wait, so an end that is already recorded returns at
    // once. The lock is released while waiting, which lets printJobEvent store the next state.
    changed_.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] {
      return std::any_of(states_.begin(), states_.end(),
                         [](auto state) { return state != css::view::PrintableState_JOB_STARTED; });
    });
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

void Print(const Reference<css::frame::XModel>& document) {
  Reference<css::view::XPrintJobBroadcaster> broadcaster(document, UNO_QUERY_THROW);
  rtl::Reference<PrintWatcher> watcher(new PrintWatcher);
  Reference<css::view::XPrintJobListener> listener(watcher.get());
  // The listener has to be in place before print() is called; the events of a quick job would
  // otherwise be lost.
  broadcaster->addPrintJobListener(listener);
  std::optional<css::view::PrintableState> end;
  try {
    Reference<css::view::XPrintable>(document, UNO_QUERY_THROW)
        ->print(Properties(Property("Wait", Any(true))));
    end = watcher->WaitForEnd(kPrintWaitMs);
  } catch (...) {
    // The document must not keep a listener that nobody waits on, so it is removed here too before
    // the exception goes on.
    broadcaster->removePrintJobListener(listener);
    throw;
  }
  broadcaster->removePrintJobListener(listener);
  if (!end) Fail("no print job was started");
  // Fail does not return, so the failing cases need no break.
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

// Filters for SaveAs by the file name's extension; anything else is saved as .xlsx, the
// format a new workbook has by default.
struct SaveFilter {
  const char* extension;
  const char* filter;
  const char* options;
};
// The order matters in one place: FilterFor falls back to index 1, so .xlsx has to stay the second
// row. The .txt row uses the same filter as .csv and differs in the first option alone, 9 instead
// of 44.
constexpr SaveFilter kSaveFilters[] = {
    {".xls", "MS Excel 97", nullptr},
    {".xlsx", "Calc MS Excel 2007 XML", nullptr},
    {".xlsm", "Calc MS Excel 2007 VBA XML", nullptr},
    {".ods", "calc8", nullptr},
    {".ots", "calc8_template", nullptr},
    {".fods", "OpenDocument Spreadsheet Flat XML", nullptr},
    // Comma-separated, double quotes, UTF-8, from the first line.
    {".csv", "Text - txt - csv (StarCalc)", "44,34,76,1"},
    {".txt", "Text - txt - csv (StarCalc)", "9,34,76,1"},
};

// The extension runs from the last dot: "Report.XLSX" is looked up as ".xlsx" and "data.v2.csv" as
// ".csv", while "report" has none and falls back to the .xlsx row. The choice affects the format
// only; the file name stays as given.
const SaveFilter& FilterFor(const std::string& path) {
  std::string extension = std::filesystem::path(path).extension().string();
  // tolower needs a value in the range of unsigned char, and a plain char holding a byte of a
  // UTF-8 name can be negative.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const SaveFilter& filter : kSaveFilters) {
    if (extension == filter.extension) return filter;
  }
  return kSaveFilters[1];
}

// The office is a process of its own and takes URLs, so a relative name is first made absolute
// against this process's current folder. The normalising works on the text alone and looks up no
// links: /data/x/../book.xlsx becomes /data/book.xlsx.
OUString UrlOfPath(const Variant& path_value) {
  const std::u16string text = path_value.ToText();
  if (text.empty()) Fail("empty file name");
  std::error_code ec;
  const std::filesystem::path path = std::filesystem::absolute(Utf16ToUtf8(text), ec);
  return ToOUString(FileUrlFromPath(path.lexically_normal().string()));
}

// A flag may also arrive as a number: 0 is false and any other number is true, so 1 and -1 mean
// the same.
bool ToBool(const Variant& value) {
  if (value.type() == Variant::Type::kBool) return value.AsBool();
  return value.ToInt32() != 0;
}

// The text the system clipboard holds, as the office reads it.
std::u16string ClipboardText(OfficeState& state) {
  Reference<css::datatransfer::XTransferable> content =
      css::datatransfer::clipboard::SystemClipboard::create(state.context)->getContents();
  if (content.is()) {
    // The flavors are tried in the order the clipboard lists them. Matching by prefix also accepts
    // a type with more parameters behind the charset, and a flavor whose data is not an OUString
    // is passed over. An empty string still counts as text.
    for (const css::datatransfer::DataFlavor& flavor : content->getTransferDataFlavors()) {
      if (!flavor.MimeType.startsWithIgnoreAsciiCase("text/plain;charset=utf-16")) continue;
      OUString text;
      if (content->getTransferData(flavor) >>= text) return ToU16(text);
    }
  }
  Fail("the clipboard holds no text");
}

// The text with every line end (CR LF, LF or CR) as a carriage return alone.
std::u16string WithCarriageReturns(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size());
  // In "a", CR, LF, "b", LF, "c" the CR is skipped because an LF follows it, and both LFs become
  // CRs, which gives "a", CR, "b", CR, "c". A CR with no LF behind it is copied. The result is
  // never longer than the input, so the reserved space is enough.
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') continue;
    out += text[i] == u'\n' ? u'\r' : text[i];
  }
  return out;
}

// Text handed to the office's paste.
class TextTransferable : public cppu::WeakImplHelper1<css::datatransfer::XTransferable> {
 public:
  explicit TextTransferable(OUString text) : text_(std::move(text)) {}
  Any SAL_CALL getTransferData(const css::datatransfer::DataFlavor& flavor) override {
    if (!isDataFlavorSupported(flavor)) throw css::datatransfer::UnsupportedFlavorException();
    return Any(text_);
  }
  Sequence<css::datatransfer::DataFlavor> SAL_CALL getTransferDataFlavors() override {
    Sequence<css::datatransfer::DataFlavor> flavors(1);
    flavors.getArray()[0] = Flavor();
    return flavors;
  }
  sal_Bool SAL_CALL isDataFlavorSupported(const css::datatransfer::DataFlavor& flavor) override {
    return flavor.MimeType.startsWithIgnoreAsciiCase("text/plain;charset=utf-16");
  }

 private:
  static css::datatransfer::DataFlavor Flavor() {
    css::datatransfer::DataFlavor flavor;
    flavor.MimeType = "text/plain;charset=utf-16";
    flavor.HumanPresentableName = "Unicode text";
    // Names the type inside the Any that getTransferData returns; the two have to agree for the
    // receiver to extract the text.
    flavor.DataType = cppu::UnoType<OUString>::get();
    return flavor;
  }
  OUString text_;
};

// --- the objects ---

// What every object of one office shares. The last object released ends the office unless it
// was shown to the user.
struct Office {
  // Shared with the server that started the office, so objects can outlive the server and still
  // have a thread to work on.
  std::shared_ptr<UnoCallThread> thread;
  std::shared_ptr<OfficeState> state = std::make_shared<OfficeState>();

  ~Office() {
    // The UNO references in the state are to be released on the call thread. Run ends the office
    // or hands it over first; the call posted after it then drops this owner of the state over
    // there.
    auto owned = std::move(state);
    try {
      thread->Run([owned] {
        OfficeState& s = *owned;
        if (s.quit || !s.process) return;
        if (s.visible) {
          // The documents are let go without being closed, so they stay open for the user.
          // HandOver is needed as well: without it the destructor of OfficeProcess would end the
          // office when the state is released.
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
};

enum class Access { kGet, kPut, kMethod };

class UnoObject;
using Handler = AutomationValue (*)(UnoObject& self, std::vector<AutomationArg>& args);

struct Member {
  const char16_t* name;
  Access access;
  // Both bounds are inclusive: SaveAs with 1 and 12 takes one to twelve arguments. A placeholder
  // for a missing argument is counted too.
  size_t min_args;
  size_t max_args;
  // A static function that may cast the object down to its own class. That holds because a handler
  // is listed in the table of its own class and in no other.
  Handler handler;
};

// Base of the objects handed to the caller. Invoke checks the name, the kind of access and the
// number of arguments against the table from Members(), still on the caller's thread, and then
// runs the handler on the call thread. Each object shares ownership of the Office, so the office
// is not released while one of them lives.
class UnoObject : public AutomationObject {
 public:
  explicit UnoObject(std::shared_ptr<Office> office) : office_(std::move(office)) {}

  AutomationValue Invoke(std::u16string_view member, InvokeKind kind,
                         std::vector<AutomationArg>& args) override {
    const Member* found = nullptr;
    for (const Member& m : Members()) {
      if (EqualsIgnoreAsciiCase(m.name, member)) found = &m;
    }
    if (found == nullptr) {
      throw AutomationError(kDispUnknownName,
                            "unknown member " + Utf16ToUtf8(member) + " of " + TypeName());
    }
    // Visible can only be put. Workbooks can be reached in every way except a put, so a caller may
    // also use method syntax for it. Quit has to be called as a method or with the kind that
    // leaves the choice open.
    const bool kind_fits =
        found->access == Access::kPut ? kind == InvokeKind::kPropertyPut
        : found->access == Access::kGet
            ? kind != InvokeKind::kPropertyPut
            : kind == InvokeKind::kMethod || kind == InvokeKind::kMethodOrPropertyGet;
    if (!kind_fits) {
      throw AutomationError(kDispMemberNotFound,
                            Utf16ToUtf8(member) + " cannot be reached that way");
    }
    if (args.size() < found->min_args || args.size() > found->max_args) {
      throw AutomationError(kDispBadParamCount,
                            "wrong number of arguments for " + Utf16ToUtf8(member));
    }
    AutomationValue result;
    office_->thread->Run([&] {
      try {
        result = found->handler(*this, args);
      } catch (const css::uno::Exception&) {
        // The message has to be built inside the catch block, as CaughtUnoMessage reads the
        // exception being handled. The member name in front is spelled as the caller wrote it.
        throw AutomationError(kDispException, Utf16ToUtf8(member) + ": " + CaughtUnoMessage());
      }
    });
    return result;
  }

  OfficeState& state() { return *office_->state; }
  const std::shared_ptr<Office>& office() { return office_; }

 protected:
  // The span is used after the call has returned, so the tables behind it are static arrays.
  virtual std::span<const Member> Members() const = 0;
  virtual std::string TypeName() const = 0;
  // Releases UNO references on the call thread.
  template <typename T>
  void ReleaseOnThread(T& holder) {
    // Called from destructors of derived classes, which run while office_ is still there to
    // provide the thread. The references travel to the posted call in a shared pointer that is
    // reset there, because releasing a remote object is itself work for the call thread.
    office_->thread->Post(
        [moved = std::make_shared<T>(std::move(holder))]() mutable { moved.reset(); });
  }

 private:
  std::shared_ptr<Office> office_;
};

const Variant& RequiredArg(std::vector<AutomationArg>& args, size_t i) {
  // The count check in Invoke does not notice placeholders: SaveAs with a missing first argument
  // and a given second one passes there and is refused here.
  if (args.size() <= i || args[i].kind == AutomationArg::Kind::kMissing) {
    throw AutomationError(kDispParamNotOptional, "argument missing");
  }
  return args[i].Value();
}

AutomationValue Nothing() {
  return {};
}

class Range final : public UnoObject {
 public:
  Range(std::shared_ptr<Office> office, Reference<css::frame::XModel> document,
        Reference<css::table::XCellRange> range)
      : UnoObject(std::move(office)), refs_{std::move(document), std::move(range)} {}
  ~Range() override { ReleaseOnThread(refs_); }

 private:
  std::span<const Member> Members() const override {
    static const Member kMembers[] = {{u"PasteSpecial", Access::kMethod, 0, 8, &PasteSpecial}};
    return kMembers;
  }
  std::string TypeName() const override { return "Range"; }

  // Pastes the text the system clipboard holds at the range the way a spreadsheet pastes text:
  // a line per row, a tab between cells, each cell taken as if it were typed in (numbers,
  // dates, percentages and formulas are recognised).
  //
  // The office reads the system clipboard (this process serves it from its main loop, which
  // keeps turning while the call runs) and pastes it with its own paste of text. The text goes
  // back to it with carriage returns alone as line ends: given line feeds, that paste opens the
  // text import dialog, which a hidden window would leave open, and pastes nothing.
  static AutomationValue PasteSpecial(UnoObject& object, std::vector<AutomationArg>&) {
    auto& self = static_cast<Range&>(object);
    self.state().CheckRunning();
    // The clipboard is read before the selection is touched, so a clipboard without text leaves
    // the selection as it was.
    const OUString text = ToOUString(WithCarriageReturns(ClipboardText(self.state())));
    Reference<css::frame::XController> controller = self.refs_.document->getCurrentController();
    // insertTransferable takes no target and pastes at the current selection, so the range has to
    // be selected first.
    Reference<css::view::XSelectionSupplier>(controller, UNO_QUERY_THROW)
        ->select(Any(self.refs_.range));
    rtl::Reference<TextTransferable> content(new TextTransferable(text));
    Reference<css::datatransfer::XTransferableSupplier>(controller, UNO_QUERY_THROW)
        ->insertTransferable(Reference<css::datatransfer::XTransferable>(content.get()));
    return Nothing();
  }

  struct Refs {
    Reference<css::frame::XModel> document;
    Reference<css::table::XCellRange> range;
  } refs_;
};

class Rows final : public UnoObject {
 public:
  Rows(std::shared_ptr<Office> office, Reference<css::table::XTableRows> rows, sal_Int32 index)
      : UnoObject(std::move(office)), rows_(std::move(rows)), index_(index) {}
  ~Rows() override { ReleaseOnThread(rows_); }

 private:
  std::span<const Member> Members() const override {
    static const Member kMembers[] = {{u"Insert", Access::kMethod, 0, 2, &Insert}};
    return kMembers;
  }
  std::string TypeName() const override { return "Rows"; }

  // One empty row at this row; the rows from here on move down.
  static AutomationValue Insert(UnoObject& object, std::vector<AutomationArg>&) {
    auto& self = static_cast<Rows&>(object);
    self.state().CheckRunning();
    // The index counts from 0: for Rows(5) it is 4, the new row becomes row 5, and the old row 5
    // becomes row 6.
    self.rows_->insertByIndex(self.index_, 1);
    return Nothing();
  }

  Reference<css::table::XTableRows> rows_;
  sal_Int32 index_;
};

class Sheet final : public UnoObject {
 public:
  Sheet(std::shared_ptr<Office> office, Reference<css::frame::XModel> document,
        Reference<css::sheet::XSpreadsheet> sheet)
      : UnoObject(std::move(office)), refs_{std::move(document), std::move(sheet)} {}
  ~Sheet() override { ReleaseOnThread(refs_); }

 private:
  std::span<const Member> Members() const override {
    static const Member kMembers[] = {
        {u"Rows", Access::kGet, 1, 1, &GetRows},
        {u"Range", Access::kGet, 1, 2, &GetRange},
        {u"PrintPreview", Access::kMethod, 0, 1, &PrintPreview},
        {u"PrintOut", Access::kMethod, 0, 8, &PrintOut},
    };
    return kMembers;
  }
  std::string TypeName() const override { return "Worksheet"; }

  static AutomationValue GetRows(UnoObject& object, std::vector<AutomationArg>& args) {
    auto& self = static_cast<Sheet&>(object);
    const int32_t row = RequiredArg(args, 0).ToInt32();
    self.state().CheckRunning();
    // The caller counts rows from 1 and the office from 0, so row 1 is handed on as index 0; 0 and
    // negative numbers are refused here.
    if (row < 1) Fail("row " + std::to_string(row) + " does not exist");
    Reference<css::table::XColumnRowRange> range(self.refs_.sheet, UNO_QUERY_THROW);
    return {{}, std::make_shared<Rows>(self.office(), range->getRows(), row - 1)};
  }

  static AutomationValue GetRange(UnoObject& object, std::vector<AutomationArg>& args) {
    auto& self = static_cast<Sheet&>(object);
    const std::u16string name = RequiredArg(args, 0).ToText();
    self.state().CheckRunning();
    Reference<css::table::XCellRange> cells(self.refs_.sheet, UNO_QUERY_THROW);
    Reference<css::table::XCellRange> range = cells->getCellRangeByName(ToOUString(name));
    if (!range.is()) Fail("no range " + Utf16ToUtf8(name));
    return {{}, std::make_shared<Range>(self.office(), self.refs_.document, range)};
  }

  static AutomationValue PrintPreview(UnoObject& object, std::vector<AutomationArg>&) {
    auto& self = static_cast<Sheet&>(object);
    self.state().CheckRunning();
    // The command reports failure even when it switched the window to the preview; what counts
    // is whether the window now shows the preview (whose view is no longer a sheet view).
    try {
      Dispatch(self.state(), self.refs_.document, ".uno:PrintPreview");
    } catch (const AutomationError&) {
    }
    // UNO_QUERY gives an empty reference when the controller lacks the interface, so a filled one
    // means that the window still shows the sheet.
    if (Reference<css::sheet::XSpreadsheetView>(self.refs_.document->getCurrentController(),
                                                UNO_QUERY)
            .is()) {
      Fail("the print preview did not open");
    }
    return Nothing();
  }

  static AutomationValue PrintOut(UnoObject& object, std::vector<AutomationArg>&) {
    auto& self = static_cast<Sheet&>(object);
    self.state().CheckRunning();
    Print(self.refs_.document);
    return Nothing();
  }

  struct Refs {
    Reference<css::frame::XModel> document;
    Reference<css::sheet::XSpreadsheet> sheet;
  } refs_;
};

class Workbook final : public UnoObject {
 public:
  Workbook(std::shared_ptr<Office> office, Reference<css::frame::XModel> document)
      : UnoObject(std::move(office)), document_(std::move(document)) {}
  ~Workbook() override { ReleaseOnThread(document_); }

 private:
  std::span<const Member> Members() const override {
    static const Member kMembers[] = {
        {u"Save", Access::kMethod, 0, 0, &Save},
        {u"SaveAs", Access::kMethod, 1, 12, &SaveAs},
        {u"Saved", Access::kPut, 1, 1, &PutSaved},
        {u"Close", Access::kMethod, 0, 3, &Close},
    };
    return kMembers;
  }
  std::string TypeName() const override { return "Workbook"; }

  static AutomationValue Save(UnoObject& object, std::vector<AutomationArg>&) {
    auto& self = static_cast<Workbook&>(object);
    self.state().CheckRunning();
    Reference<css::frame::XStorable>(self.document_, UNO_QUERY_THROW)->store();
    return Nothing();
  }

  static AutomationValue SaveAs(UnoObject& object, std::vector<AutomationArg>& args) {
    auto& self = static_cast<Workbook&>(object);
    const Variant& path = RequiredArg(args, 0);
    self.state().CheckRunning();
    const SaveFilter& filter = FilterFor(Utf16ToUtf8(path.ToText()));
    const OUString url = UrlOfPath(path);
    // The office would create missing folders; a workbook is saved only into one that exists.
    std::error_code ec;
    const std::filesystem::path folder =
        std::filesystem::absolute(Utf16ToUtf8(path.ToText()), ec).parent_path();
    // With an error code, is_directory answers false instead of throwing, so a folder that cannot
    // be examined is refused too. For /data/out/book.xlsx the folder tested is /data/out.
    if (!std::filesystem::is_directory(folder, ec)) {
      Fail("the folder " + folder.string() + " does not exist");
    }
    // storeAsURL also makes the URL the document's own location, so a later Save writes there.
    // With Overwrite set, an existing file of that name is replaced without a question.
    Reference<css::frame::XStorable> storable(self.document_, UNO_QUERY_THROW);
    if (filter.options != nullptr) {
      storable->storeAsURL(
          url, Properties(Property("FilterName", Any(OUString::createFromAscii(filter.filter))),
                          Property("FilterOptions", Any(OUString::createFromAscii(filter.options))),
                          Property("Overwrite", Any(true))));
    } else {
      storable->storeAsURL(
          url, Properties(Property("FilterName", Any(OUString::createFromAscii(filter.filter))),
                          Property("Overwrite", Any(true))));
    }
    return Nothing();
  }

  static AutomationValue PutSaved(UnoObject& object, std::vector<AutomationArg>& args) {
    auto& self = static_cast<Workbook&>(object);
    const bool saved = ToBool(RequiredArg(args, 0));
    self.state().CheckRunning();
    // The flag is turned round: Saved = true means there are no changes, so modified becomes
    // false. No file is written.
    Reference<css::util::XModifiable>(self.document_, UNO_QUERY_THROW)->setModified(!saved);
    return Nothing();
  }

  // Closes without asking, whatever was changed.
  static AutomationValue Close(UnoObject& object, std::vector<AutomationArg>&) {
    auto& self = static_cast<Workbook&>(object);
    self.state().CheckRunning();
    // The document is forgotten only once it has closed. If closing throws, it stays in the list,
    // where Terminate will find it.
    CloseDocument(self.document_);
    self.state().Forget(self.document_);
    return Nothing();
  }

  Reference<css::frame::XModel> document_;
};

// Open and Add both end here; "what" serves the error text alone. The document is loaded hidden
// into a new frame, and its window stays hidden until ShowWindows runs.
AutomationValue NewWorkbook(UnoObject& self, const OUString& url, const std::string& what) {
  self.state().CheckRunning();
  Reference<css::frame::XComponentLoader> loader(self.state().desktop, UNO_QUERY_THROW);
  Reference<css::lang::XComponent> component =
      loader->loadComponentFromURL(url, "_blank", 0, Properties(Property("Hidden", Any(true))));
  Reference<css::frame::XModel> document(component, UNO_QUERY);
  if (!document.is()) Fail("cannot open " + what);
  self.state().documents.push_back(document);
  return {{}, std::make_shared<Workbook>(self.office(), document)};
}

class Workbooks final : public UnoObject {
 public:
  using UnoObject::UnoObject;

 private:
  std::span<const Member> Members() const override {
    static const Member kMembers[] = {
        {u"Open", Access::kMethod, 1, 15, &Open},
        {u"Add", Access::kMethod, 0, 1, &Add},
    };
    return kMembers;
  }
  std::string TypeName() const override { return "Workbooks"; }

  // Opens a workbook file, hidden; a file the office cannot read (corrupt, locked, missing)
  // is an error.
  static AutomationValue Open(UnoObject& self, std::vector<AutomationArg>& args) {
    const Variant& path = RequiredArg(args, 0);
    return NewWorkbook(self, UrlOfPath(path), Utf16ToUtf8(path.ToText()));
  }

  static AutomationValue Add(UnoObject& self, std::vector<AutomationArg>&) {
    return NewWorkbook(self, "private:factory/scalc", "a new workbook");
  }
};

// The object that Create returns. Caption and window state are kept in OfficeState and reach the
// windows through ShowWindows, at once while the office is visible and otherwise when Visible is
// next set to true.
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
    return {{}, std::make_shared<Workbooks>(self.office())};
  }

  static AutomationValue GetActiveWorkbook(UnoObject& self, std::vector<AutomationArg>&) {
    return {{}, std::make_shared<Workbook>(self.office(), self.state().ActiveDocument())};
  }

  static AutomationValue GetActiveSheet(UnoObject& self, std::vector<AutomationArg>&) {
    Reference<css::frame::XModel> document = self.state().ActiveDocument();
    // A window that shows the print preview has no spreadsheet view, so the query throws there and
    // the member fails.
    Reference<css::sheet::XSpreadsheetView> view(document->getCurrentController(), UNO_QUERY_THROW);
    Reference<css::sheet::XSpreadsheet> sheet = view->getActiveSheet();
    if (!sheet.is()) Fail("no active sheet");
    return {{}, std::make_shared<Sheet>(self.office(), document, sheet)};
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
    // Set last: if showing or hiding throws, the old value stays, and with it the choice between
    // ending the office and handing it over.
    state.visible = visible;
    return Nothing();
  }

  static AutomationValue Quit(UnoObject& self, std::vector<AutomationArg>&) {
    OfficeState& state = self.state();
    state.CheckRunning();
    // Set first, so that the office counts as quit even if Terminate throws, and ~Office does not
    // try to end it again.
    state.quit = true;
    Terminate(state);
    return Nothing();
  }
};

// Starts an office on a profile of its own and connects to it.
std::shared_ptr<Office> StartOffice(const UnoOptions& options,
                                    std::shared_ptr<UnoCallThread> thread) {
  auto office = std::make_shared<Office>();
  // The thread goes in before a step that can fail, because ~Office uses it even when no office
  // was started.
  office->thread = std::move(thread);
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
    // Resetting the process ends the office. This object is destroyed before the local variable
    // office, so ~Office then finds no process and has nothing left to terminate.
    ~EndOnFailure() {
      if (!connected) state.process.reset();
    }
  } end_on_failure{state};

  const Reference<css::uno::XComponentContext> local = LocalContext(options.program_dir);
  const Reference<css::connection::XConnector> connector =
      css::connection::Connector::create(local);
  const Reference<css::bridge::XBridgeFactory2> bridges = css::bridge::BridgeFactory::create(local);
  // The clock starts after the process was launched and the local context was made. A restart of
  // the office does not extend the time.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(options.connect_timeout_ms);
  bool restarted = false;
  while (std::chrono::steady_clock::now() < deadline) {
    if (std::optional<int> code = state.process->ExitCode()) {
      // A new profile: the office sets it up, then asks to be started again.
      if (*code != kRestartExitCode || restarted || !state.process->Restart(error)) break;
      restarted = true;
    }
    try {
      Reference<css::connection::XConnection> connection =
          connector->connect(ToOUString(state.process->ConnectDescription()));
      Reference<css::bridge::XBridge> bridge =
          bridges->createBridge("", "urp", connection, nullptr);
      state.bridge.set(bridge, UNO_QUERY_THROW);
      // The office offers its component context under this name. If the answer is empty,
      // UNO_QUERY_THROW throws and the round is repeated.
      state.context.set(bridge->getInstance("StarOffice.ComponentContext"), UNO_QUERY_THROW);
      state.desktop = css::frame::Desktop::create(state.context);
      end_on_failure.connected = true;
      return office;
    } catch (const css::uno::Exception&) {
      // A round can fail half-way, so the bridge it made is disposed before the next round makes
      // another. The desktop is the last thing assigned in a round and therefore needs no
      // clearing.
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

std::string DefaultProfileRoot() {
  const char* cache = std::getenv("XDG_CACHE_HOME");
  std::string base;
  // A relative XDG_CACHE_HOME is passed over, as the XDG base directory rules ask. With
  // HOME=/home/u and no usable XDG_CACHE_HOME the base is /home/u/.cache.
  if (cache != nullptr && cache[0] == '/') {
    base = cache;
  } else {
    const char* home = std::getenv("HOME");
    base = std::string(home != nullptr ? home : "/tmp") + "/.cache";
  }
  return base + "/OrvDesk/office-profiles";
}

// Starts a new office for each Create call that asks for Excel.Application; these offices share
// one call thread. An unknown name and a failed start both give an empty reference and no
// exception.
class UnoAutomationServer final : public AutomationServer {
 public:
  explicit UnoAutomationServer(UnoOptions options)
      : options_(std::move(options)), thread_(std::make_shared<UnoCallThread>()) {
    if (options_.profile_root.empty()) options_.profile_root = DefaultProfileRoot();
  }

  AutomationRef Create(std::u16string_view prog_id) override {
    if (!EqualsIgnoreAsciiCase(prog_id, u"Excel.Application")) return nullptr;
    std::shared_ptr<Office> office;
    try {
      // The start runs on the call thread because the references it stores in OfficeState are
      // later used by handlers on that same thread.
      thread_->Run([&] {
        try {
          office = StartOffice(options_, thread_);
        } catch (const css::uno::Exception&) {
          office = nullptr;
        }
      });
    } catch (...) {
      // The office refused, or this process cannot speak UNO: no object.
      return nullptr;
    }
    if (!office) return nullptr;
    return std::make_shared<Application>(std::move(office));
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
