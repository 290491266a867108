#include "office/spreadsheet_export.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "automation_double.h"
#include "platform/file_system.h"
#include "shared/automation_error.h"
#include "shared/utf16.h"
#include "test_doubles.h"

namespace orv {
namespace {

using ::testing::ElementsAreArray;

// The clipboard and the window side of the export, logged into the automation's log so that
// the order of pastes and member calls shows.
class ExportDesk final : public Clipboard, public ForeignWindows {
 public:
  // Keeps a reference to the caller's log, which must therefore outlive this object.
  explicit ExportDesk(std::vector<std::string>& log) : log_(log) {}
  void SetText(std::u16string_view text) override {
    std::string t = Utf16ToUtf8(text);
    // Makes the separators readable in a failed comparison: "a\tb\rc\td" is logged as "a|b/c|d".
    for (char& c : t) {
      if (c == '\t') c = '|';
      if (c == '\r') c = '/';
    }
    log_.push_back("clipboard " + t);
  }
  // Reports the text as fetched at once, so no test waits for a paste.
  bool WaitUntilFetched(int) override { return true; }
  // There are no windows to list. The window that gets activated comes from the search function
  // the fixture puts into ExportSystem.
  std::vector<ForeignWindow> TopDown() override { return {}; }
  WindowId Foreground() override { return 0; }
  void MaximizeAndActivate(WindowId window) override {
    log_.push_back("activate " + std::to_string(window));
  }

 private:
  std::vector<std::string>& log_;
};

class SpreadsheetExportTest : public ::testing::Test {
 protected:
  // The order of these members matters, as they are constructed from top to bottom: folders needs
  // dir, the two doubles need log, and sys refers to all of them.
  test::TempDir dir;
  test::FakeFolders folders{dir.upath()};
  std::vector<std::string> log;
  test::RecordingAutomation automation{log};
  ExportDesk desk{log};
  std::vector<std::u16string> searched_titles;
  // The desk is passed twice, once as the clipboard and once as the windows. The title search
  // notes what it was asked for and answers 42, which is where "activate 42" in the expected logs
  // comes from.
  ExportSystem sys{folders, automation, desk, desk, [this](std::u16string_view title) {
                     searched_titles.emplace_back(title);
                     return WindowId{42};
                   }};

  std::string Path(const std::string& name) const { return dir.path() + "/" + name; }
  void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(Path(name), std::ios::binary) << bytes;
  }
  std::string Read(const std::string& name) const {
    std::ifstream f(Path(name), std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  // The target name is taken relative to the temporary folder, while the source goes through
  // unchanged, so a test can pass an absolute, a relative or an empty template path.
  int32_t Export(const std::u16string& source, const std::string& file, const Variant& text,
                 const std::u16string& position, const Variant& func) {
    return ExportToSpreadsheet(sys, source, Utf8ToUtf16(Path(file)), Variant(), text, position,
                               func);
  }
};

// The calls that end an export that is not shown.
std::vector<std::string> Closing() {
  // Log entries are compared as exact text, including the case of member names: a new workbook
  // goes through app.WorkBooks, an opened one through app.workBooks.
  return {"get app.ActiveWorkBook", "call app.ActiveWorkBook.close", "call app.Quit"};
}

// Takes the first list by value, so the caller's list is not changed.
std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// For N rows of data and H header rows, N - 2 rows are inserted at row H + 2, none if N is 2 or
// less, and the paste starts in column A at row H + 1. "5;3" gives 3 inserts at row 5 and a paste
// at A4. A part left out counts as nothing to insert or no header, blanks before a number are
// skipped, and "$4" and "0x1" are read as hexadecimal.
TEST_F(SpreadsheetExportTest, PositionGivesTheInsertedRowsAndThePasteCell) {
  const struct {
    std::u16string position;
    int inserts;       // Insert calls, all on row R
    std::string row;   // R
    std::string cell;  // the paste cell
  } cases[] = {
      {u"", 0, "2", "A1"},      {u"5;3", 3, "5", "A4"},    {u"2;0", 0, "2", "A1"},
      {u"1;0", 0, "2", "A1"},   {u"5", 3, "2", "A1"},      {u";4", 0, "6", "A5"},
      {u" 4; 1", 2, "3", "A2"}, {u"$4;0x1", 2, "3", "A2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.position));
    log.clear();
    EXPECT_EQ(Export(u"", "new.xlsx", u"a,b;c,d", c.position, int32_t{0}), kExportDone);
    std::vector<std::string> expected = {"create Excel.Application", "get app.WorkBooks",
                                         "call app.WorkBooks.Add"};
    // The sheet and the row are fetched again for each insert, and the row number stays the same
    // because each new row pushes the others down.
    for (int i = 0; i < c.inserts; ++i) {
      expected.push_back("get app.ActiveSheet");
      expected.push_back("get app.ActiveSheet.Rows(&" + c.row + ")");
      expected.push_back("call app.ActiveSheet.Rows(&" + c.row + ").Insert(<missing>)");
    }
    // The clipboard is filled only after the inserts, right before the paste. A workbook made with
    // Add has no file yet, so it is stored with SaveAs and the full path.
    expected = Concat(
        expected,
        {"clipboard a|b/c|d", "get app.ActiveSheet", "get app.ActiveSheet.Range(" + c.cell + ")",
         "call app.ActiveSheet.Range(" + c.cell + ").PasteSpecial", "get app.ActiveWorkBook",
         "call app.ActiveWorkBook.SaveAs(&" + Path("new.xlsx") + ")"});
    EXPECT_THAT(log, ElementsAreArray(Concat(expected, Closing())));
  }
}

// The position is checked ahead of the template copy and the application start, so a bad one
// leaves neither a file nor a running program behind.
TEST_F(SpreadsheetExportTest, APositionThatIsNoRowCountFailsBeforeAnythingIsDone) {
  Write("template.xlsx", "template");
  // Refused are letters, also after a valid number, negative numbers in either part, and a third
  // part.
  for (const char16_t* position : {u"x;y", u"3x;1y", u"x;", u"-7;-3", u"5;-1", u"1;2;3"}) {
    SCOPED_TRACE(Utf16ToUtf8(position));
    log.clear();
    try {
      Export(Utf8ToUtf16(Path("template.xlsx")), "new.xlsx", u"a,b;c,d", position, int32_t{0});
      // Reached only if the export returns normally; without it a missing error would let the test
      // pass.
      ADD_FAILURE() << "no error";
    } catch (const AutomationError& e) {
      EXPECT_EQ(e.status(), kInvalidArgument);
      EXPECT_EQ(std::string(e.what()), "Position \"" + Utf16ToUtf8(position) +
                                           "\" is not \"N;H\" (rows of data; header rows above "
                                           "them; whole numbers, 0 or more)");
    }
    EXPECT_TRUE(log.empty());
    // The template exists and could have been copied, so a missing target shows that the check
    // came first.
    EXPECT_FALSE(std::filesystem::exists(Path("new.xlsx")));
  }
}

// An existing target is opened when no template is given. Without text the position has no effect
// either: "5;3" would otherwise insert three rows.
TEST_F(SpreadsheetExportTest, EmptyTextOpensTheWorkbookAndNeitherPastesNorSaves) {
  Write("book.xlsx", "old");
  // Shown unsaved when Func asks for it; the clipboard is not touched.
  EXPECT_EQ(Export(u"", "book.xlsx", Variant(), u"5;3", int32_t{1}), kExportDone);
  EXPECT_THAT(log, ElementsAreArray(std::vector<std::string>{
                       "create Excel.Application", "get app.workBooks",
                       "call app.workBooks.Open(&" + Path("book.xlsx") + ")",
                       "put app.Caption = " + Utf16ToUtf8(ExportBranding()),
                       "put app.WindowState = 3", "put app.Visible = True", "activate 42"}));
  // The window is looked for by the file name alone, without its folder.
  EXPECT_EQ(searched_titles, std::vector<std::u16string>{u"book.xlsx"});

  log.clear();
  // An empty string counts as no text, just like an empty Variant. With Func 0 the workbook is
  // closed without a save.
  EXPECT_EQ(Export(u"", "book.xlsx", u"", u"", int32_t{0}), kExportDone);
  EXPECT_THAT(log, ElementsAreArray(Concat({"create Excel.Application", "get app.workBooks",
                                            "call app.workBooks.Open(&" + Path("book.xlsx") + ")"},
                                           Closing())));
}

TEST_F(SpreadsheetExportTest, TemplateIsCopiedOverTheTargetOpenedAndSaved) {
  Write("tpl.xlsx", "template bytes");
  Write("out.xlsx", "an older export");
  // The target already exists after the copy, so the workbook is opened and stored with Save, not
  // with Add and SaveAs.
  EXPECT_EQ(Export(Utf8ToUtf16(Path("tpl.xlsx")), "out.xlsx", u"x", u"", int32_t{0}), kExportDone);
  // Only the copy changes the file here; the recorded Save writes no bytes.
  EXPECT_EQ(Read("out.xlsx"), "template bytes");
  EXPECT_THAT(log, ElementsAreArray(
                       Concat({"create Excel.Application", "get app.workBooks",
                               "call app.workBooks.Open(&" + Path("out.xlsx") + ")", "clipboard x",
                               "get app.ActiveSheet", "get app.ActiveSheet.Range(A1)",
                               "call app.ActiveSheet.Range(A1).PasteSpecial",
                               "get app.ActiveWorkBook", "call app.ActiveWorkBook.Save"},
                              Closing())));
}

TEST_F(SpreadsheetExportTest, ARelativeTemplateComesFromTheDataFolder) {
  // The folder has to be made first, as writing the template does not create it.
  ASSERT_TRUE(CreateDirectories(dir.upath() + u"/data/OrvDesk"));
  Write("data/OrvDesk/tpl.xls", "tpl");
  EXPECT_EQ(Export(u"tpl.xls", "out.xls", u"", u"", int32_t{0}), kExportDone);
  EXPECT_EQ(Read("out.xls"), "tpl");
}

// Copying the template comes before creating the application, and each of the two failures has its
// own result code.
TEST_F(SpreadsheetExportTest, FailuresBeforeTheWorkbookStopWithoutFurtherCalls) {
  Write("out.xlsx", "keep me");
  // A missing template: 0, nothing started, the target untouched.
  EXPECT_EQ(Export(Utf8ToUtf16(Path("missing.xlsx")), "out.xlsx", u"a", u"", int32_t{1}),
            kExportCopyFailed);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(Read("out.xlsx"), "keep me");
  // A template into a missing folder: 0.
  Write("tpl.xlsx", "t");
  // The export does not create missing folders for its target.
  EXPECT_EQ(Export(Utf8ToUtf16(Path("tpl.xlsx")), "no/such/out.xlsx", u"a", u"", int32_t{1}),
            kExportCopyFailed);
  EXPECT_TRUE(log.empty());
  // The application cannot be created: -1, the copied template stays.
  automation.create_fails = true;
  EXPECT_EQ(Export(Utf8ToUtf16(Path("tpl.xlsx")), "out.xlsx", u"a", u"", int32_t{1}),
            kExportNoApplication);
  EXPECT_THAT(log, ElementsAreArray({"create Excel.Application"}));
  EXPECT_EQ(Read("out.xlsx"), "t");
}

// After a failure the workbook is marked as saved, which keeps Excel from asking about unsaved
// changes when it is closed. The log must end with the failing call, the get and put for that
// mark, and the three closing calls.
TEST_F(SpreadsheetExportTest, AFailingWorkbookStepIsMarkedSavedClosedAndNotShown) {
  const struct {
    std::string failing;
    std::string last;  // the failing call, the last one of the guarded steps
  } cases[] = {
      {"app.ActiveWorkBook.SaveAs", "call app.ActiveWorkBook.SaveAs(&" + Path("new.xlsx") + ")"},
      {"app.WorkBooks.Add", "call app.WorkBooks.Add"},
      {"app.ActiveSheet.Range(A1).PasteSpecial", "call app.ActiveSheet.Range(A1).PasteSpecial"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failing);
    log.clear();
    automation.failing = {c.failing};
    // Func 1 would show the workbook; after a failure it is closed instead.
    EXPECT_EQ(Export(u"", "new.xlsx", u"a,b", u"", int32_t{1}), kExportWorkbookFailed);
    ASSERT_GE(log.size(), 5u);
    std::vector<std::string> tail(log.end() - 6, log.end());
    EXPECT_THAT(tail, ElementsAreArray(Concat(
                          {c.last, "get app.ActiveWorkBook", "put app.ActiveWorkBook.Saved = True"},
                          Closing())));
  }
}

// Func 2 previews and 3 prints, both after the window is shown; 7 only shows it. A failed preview
// or print has its own result code and does not close the workbook.
TEST_F(SpreadsheetExportTest, PreviewAndPrintAfterShowingAndTheirFailures) {
  const struct {
    int32_t func;
    std::string failing;
    int32_t result;
    std::string last;
  } cases[] = {
      {2, "", kExportDone, "call app.ActiveSheet.PrintPreview"},
      {2, "app.ActiveSheet.PrintPreview", kExportPreviewFailed,
       "call app.ActiveSheet.PrintPreview"},
      {3, "", kExportDone, "call app.ActiveSheet.PrintOut"},
      {3, "app.ActiveSheet.PrintOut", kExportPrintFailed, "call app.ActiveSheet.PrintOut"},
      {7, "", kExportDone, "activate 42"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.func);
    log.clear();
    automation.failing = {c.failing};
    EXPECT_EQ(Export(u"", "new.ods", u"1", u"", c.func), c.result);
    // Shown, brought to the front, and never closed: the application stays the user's.
    EXPECT_EQ(log.back(), c.last);
    EXPECT_THAT(log, ::testing::Contains("put app.Visible = True"));
    EXPECT_THAT(log, ::testing::Not(::testing::Contains("call app.Quit")));
  }
}

TEST_F(SpreadsheetExportTest, FuncIsComparedAsANumber) {
  // Text that holds a number counts as that number; 0.5 is above 0.
  EXPECT_EQ(Export(u"", "a.xlsx", u"1", u"", u"2"), kExportDone);
  EXPECT_EQ(log.back(), "call app.ActiveSheet.PrintPreview");
  log.clear();
  // 0.5 is enough to show the workbook but equals neither 2 nor 3, so activating the window is the
  // last call.
  EXPECT_EQ(Export(u"", "a.xlsx", u"1", u"", 0.5), kExportDone);
  EXPECT_EQ(log.back(), "activate 42");
  log.clear();
  // An empty Variant counts as 0, so the workbook is closed.
  EXPECT_EQ(Export(u"", "a.xlsx", u"1", u"", Variant()), kExportDone);
  EXPECT_EQ(log.back(), "call app.Quit");
  // A Func that is no number is an error of the call, after the workbook was saved.
  log.clear();
  // Func is read only after the save, and the error leaves at once, without the closing calls.
  EXPECT_THROW(Export(u"", "a.xlsx", u"1", u"", u"show"), AutomationError);
  EXPECT_EQ(log.back(), "call app.ActiveWorkBook.SaveAs(&" + Path("a.xlsx") + ")");
}

TEST_F(SpreadsheetExportTest, RowsBeyondAWorksheetFailTheWorkbookWithoutInserting) {
  // 2147483645 inserts would be needed. The size is checked before the first one, and the result
  // is the ordinary workbook failure, not an exception.
  EXPECT_EQ(Export(u"", "new.xlsx", u"a", u"2147483647;0", int32_t{0}), kExportWorkbookFailed);
  EXPECT_THAT(log, ::testing::Not(::testing::Contains(::testing::HasSubstr("Insert"))));
  // The last row a worksheet has can still be reached.
  log.clear();
  // Four rows below 1048572 header rows fill rows 1048573 to 1048576, the last one of a worksheet.
  // Two inserts at row 1048574 make the room.
  EXPECT_EQ(Export(u"", "new.xlsx", u"a", u"4;1048572", int32_t{0}), kExportDone);
  EXPECT_THAT(log, ::testing::Contains("call app.ActiveSheet.Rows(&1048574).Insert(<missing>)"));
}

// Marking as saved, showing and closing have no result code of their own: an error there reaches
// the caller as an exception and no further call is made.
TEST_F(SpreadsheetExportTest, UnguardedStepsEndTheCallWithAnError) {
  // No workbook to mark as saved after a failed open.
  automation.failing = {"app.WorkBooks.Add", "app.ActiveWorkBook.Saved"};
  EXPECT_THROW(Export(u"", "new.xlsx", u"a", u"", int32_t{0}), AutomationError);
  EXPECT_EQ(log.back(), "put app.ActiveWorkBook.Saved = True");
  // Showing fails: no further call.
  log.clear();
  automation.failing = {"app.Visible"};
  // Func 2 would preview next, but neither the activation nor the preview is tried.
  EXPECT_THROW(Export(u"", "new.xlsx", u"a", u"", int32_t{2}), AutomationError);
  EXPECT_EQ(log.back(), "put app.Visible = True");
  // Closing fails: Quit is not called.
  log.clear();
  automation.failing = {"app.ActiveWorkBook.close"};
  EXPECT_THROW(Export(u"", "new.xlsx", u"a", u"", int32_t{0}), AutomationError);
  EXPECT_EQ(log.back(), "call app.ActiveWorkBook.close");
}

TEST(ExportTextTest, ClipboardTextAndBranding) {
  // Commas become tabs between cells and semicolons become carriage returns between rows.
  EXPECT_EQ(ExportClipboardText(u"a,b;c,d"), u"a\tb\rc\td");
  // Empty cells and empty rows are kept, also at the start and the end of the text.
  EXPECT_EQ(ExportClipboardText(u";,中;"), u"\r\t中\r");
  // rfind from position 0 gives 0 only if the text starts with the given words.
  EXPECT_EQ(ExportBranding().rfind(u"OrvDesk ", 0), 0u);
}

}  // namespace
}  // namespace orv
