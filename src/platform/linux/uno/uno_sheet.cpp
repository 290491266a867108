// The worksheet and what it hands out: "Rows" (with "Insert") and "Range" (with
// "PasteSpecial"), and the sheet's print preview and printing.
#include <com/sun/star/datatransfer/UnsupportedFlavorException.hpp>
#include <com/sun/star/datatransfer/XTransferable.hpp>
#include <com/sun/star/datatransfer/XTransferableSupplier.hpp>
#include <com/sun/star/frame/XController.hpp>
#include <com/sun/star/sheet/XSpreadsheet.hpp>
#include <com/sun/star/sheet/XSpreadsheetView.hpp>
#include <com/sun/star/table/XCellRange.hpp>
#include <com/sun/star/table/XColumnRowRange.hpp>
#include <com/sun/star/table/XTableRows.hpp>
#include <com/sun/star/view/XSelectionSupplier.hpp>
#include <cppuhelper/implbase1.hxx>
#include <rtl/ref.hxx>

#include <chrono>
#include <optional>
#include <thread>

#include "platform/linux/uno/uno_object.h"
#include "platform/linux/uno/uno_printing.h"

namespace orv::uno {

namespace {

constexpr int kPreviewWaitMs = 3000;

// The text with every line end (CR LF, LF or CR) as a carriage return alone.
std::u16string WithCarriageReturns(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size());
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
    flavor.DataType = cppu::UnoType<OUString>::get();
    return flavor;
  }
  OUString text_;
};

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
  // This process reads the system clipboard itself and hands the text to the office's own
  // paste of text. The office is never asked for the system clipboard: its GTK 3 interface
  // reads it with a wait of GTK's own on the thread that serves the remote call, beside its
  // main thread's loop, and aborts now and then. The text goes to the paste with carriage
  // returns alone as line ends: given line feeds, that paste opens the text import dialog,
  // which a hidden window would leave open, and pastes nothing.
  static AutomationValue PasteSpecial(UnoObject& object, std::vector<AutomationArg>&) {
    auto& self = static_cast<Range&>(object);
    self.state().CheckRunning();
    std::optional<std::u16string> clipboard;
    if (self.office()->clipboard_text) clipboard = self.office()->clipboard_text();
    if (!clipboard) Fail("the clipboard holds no text");
    const OUString text = ToOUString(WithCarriageReturns(*clipboard));
    Reference<css::frame::XController> controller = self.refs_.document->getCurrentController();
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
    // Some interfaces (KDE's) switch the window a moment after the command has returned.
    const auto give_up =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kPreviewWaitMs);
    while (Reference<css::sheet::XSpreadsheetView>(self.refs_.document->getCurrentController(),
                                                   UNO_QUERY)
               .is()) {
      if (std::chrono::steady_clock::now() >= give_up) Fail("the print preview did not open");
      std::this_thread::sleep_for(std::chrono::milliseconds(kRetryMs));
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
}  // namespace

AutomationRef MakeActiveSheet(std::shared_ptr<Office> office,
                              Reference<css::frame::XModel> document) {
  Reference<css::sheet::XSpreadsheetView> view(document->getCurrentController(), UNO_QUERY_THROW);
  Reference<css::sheet::XSpreadsheet> sheet = view->getActiveSheet();
  if (!sheet.is()) Fail("no active sheet");
  return std::make_shared<Sheet>(std::move(office), std::move(document), std::move(sheet));
}

}  // namespace orv::uno
