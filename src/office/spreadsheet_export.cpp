// The export's conversation with the spreadsheet application, member by member, in the order
// the application's behaviour was worked out for: open or add the workbook, make room for the
// rows, paste the data, save, and then show, preview, print or close.
#include "office/spreadsheet_export.h"

#include <optional>
#include <string>

#include "platform/file_system.h"
#include "services/integers.h"
#include "services/paths.h"
#include "services/split_text.h"
#include "shared/automation_error.h"
#include "shared/utf16.h"

#ifndef ORVDESK_EXPORT_WEB_ADDRESS
#define ORVDESK_EXPORT_WEB_ADDRESS "https://orvdesk.example.org"
#endif

namespace orv {

namespace {

// The rows of a worksheet in the spreadsheet formats the export writes.
constexpr int64_t kMaxWorksheetRows = 1048576;

// The object a member gave back; a member that gave none cannot be used as one.
AutomationObject& Object(const AutomationValue& value, const char* member) {
  if (!value.object) {
    throw AutomationError(kDispTypeMismatch, std::string(member) + " gave no object");
  }
  return *value.object;
}

AutomationObject& Member(AutomationObject& of, std::u16string_view member, const char* name,
                         std::vector<AutomationArg> args, AutomationValue& keep) {
  keep = of.Get(member, std::move(args));
  return Object(keep, name);
}

// The part of a path after its last separator.
std::u16string FileNamePart(const std::u16string& path) {
  size_t slash = path.find_last_of(u"/\\");
  return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

// Steps that fill and save the workbook. Any error in them is the workbook's failure.
void FillWorkbook(ExportSystem& sys, AutomationObject& app, std::u16string& file,
                  const Variant& Text, const std::u16string& Position) {
  AutomationValue keep;
  if (IsRegularFile(file)) {
    Variant path(file);
    Member(app, u"workBooks", "workBooks", {}, keep)
        .Call(u"Open", {AutomationArg::ByReference(path)});
  } else {
    Member(app, u"WorkBooks", "WorkBooks", {}, keep).Call(u"Add");
  }
  if (Text.EqualsEmptyText()) return;
  const std::u16string data = Text.ToText();

  const ExportPosition position = ReadExportPosition(Position);
  // Computed wide: a page's H near the 32-bit limit must not wrap round to a small row.
  const int64_t insert_row = int64_t{position.header_rows} + 2;
  if (position.rows >= 3) {
    // More rows than a worksheet has cannot be made room for; without this bound a page's
    // N of two billion would keep the application inserting rows for days.
    if (insert_row + position.rows - 2 > kMaxWorksheetRows) {
      throw AutomationError(kDispOverflow, "More rows than a worksheet has");
    }
    Variant row(static_cast<int32_t>(insert_row));
    for (int32_t i = 0; i < position.rows - 2; ++i) {
      AutomationValue sheet;
      AutomationValue rows;
      Member(Member(app, u"ActiveSheet", "ActiveSheet", {}, sheet), u"Rows", "Rows",
             {AutomationArg::ByReference(row)}, rows)
          .Call(u"Insert", {AutomationArg::Missing()});
    }
  }

  sys.clipboard.SetText(ExportClipboardText(data));
  AutomationValue sheet;
  AutomationValue range;
  Member(Member(app, u"ActiveSheet", "ActiveSheet", {}, sheet), u"Range", "Range",
         {AutomationArg::ByValue(u"A" + IntToText(insert_row - 1))}, range)
      .Call(u"PasteSpecial");

  AutomationValue book;
  if (IsRegularFile(file)) {
    Member(app, u"ActiveWorkBook", "ActiveWorkBook", {}, book).Call(u"Save");
  } else {
    Variant path(file);
    Member(app, u"ActiveWorkBook", "ActiveWorkBook", {}, book)
        .Call(u"SaveAs", {AutomationArg::ByReference(path)});
  }
}

}  // namespace

std::u16string ExportBranding() {
  return u"OrvDesk " + Utf8ToUtf16(ORVDESK_EXPORT_WEB_ADDRESS);
}

ExportPosition ReadExportPosition(std::u16string_view Position) {
  const std::vector<std::u16string> items = SplitText(Position, u";");
  ExportPosition p;
  int32_t* fields[2] = {&p.rows, &p.header_rows};
  bool ok = items.size() <= 2;
  for (size_t i = 0; ok && i < items.size(); ++i) {
    if (items[i].empty()) continue;
    std::optional<int32_t> v = ReadIntStrict(items[i]);
    ok = v && *v >= 0;
    if (ok) *fields[i] = *v;
  }
  if (!ok) {
    throw AutomationError(kInvalidArgument,
                          "Position \"" + Utf16ToUtf8(Position) +
                              "\" is not \"N;H\" (rows of data; header rows above them; whole "
                              "numbers, 0 or more)");
  }
  return p;
}

std::u16string ExportClipboardText(std::u16string_view Text) {
  std::u16string s(Text);
  for (char16_t& c : s) {
    if (c == u',')
      c = u'\t';
    else if (c == u';')
      c = u'\r';
  }
  return s;
}

int32_t ExportToSpreadsheet(ExportSystem& sys, const std::u16string& SourceFile,
                            const std::u16string& FileName, const Variant& Dir, const Variant& Text,
                            const std::u16string& Position, const Variant& Func) {
  int32_t Result = kExportDone;
  // A Position that says nothing sensible fails the call before anything is done.
  if (!Text.EqualsEmptyText()) ReadExportPosition(Position);
  std::u16string file = ResolvePath(sys.folders, FileName, Dir);
  if (!SourceFile.empty()) {
    if (!CopyFileReplacing(ExpandPath(sys.folders, SourceFile), file)) return kExportCopyFailed;
  }

  AutomationRef app;
  try {
    app = sys.automation.Create(u"Excel.Application");
  } catch (const std::exception&) {
    app.reset();
  }
  if (!app) return kExportNoApplication;

  try {
    FillWorkbook(sys, *app, file, Text, Position);
  } catch (const std::exception&) {
    Result = kExportWorkbookFailed;
    // Marked saved so that closing it below asks nothing. Not guarded: when there is no
    // workbook to mark, the call ends with that error.
    AutomationValue book;
    Member(*app, u"ActiveWorkBook", "ActiveWorkBook", {}, book).Put(u"Saved", Variant(true));
  }

  // Compared as a number; a Func that is no number ends the call with an error.
  const double func = Func.ToDouble();
  if (func > 0 && Result == kExportDone) {
    app->Put(u"Caption", Variant(ExportBranding()));
    app->Put(u"WindowState", Variant(int32_t{3}));
    app->Put(u"Visible", Variant(true));
    if (sys.find_window_by_title) {
      // The window was just shown maximised; bringing it to the front keeps it so.
      const WindowId window = sys.find_window_by_title(FileNamePart(file));
      if (window != 0) sys.windows.MaximizeAndActivate(window);
    }
    try {
      AutomationValue sheet;
      if (func == 2) {
        Member(*app, u"ActiveSheet", "ActiveSheet", {}, sheet).Call(u"PrintPreview");
      } else if (func == 3) {
        Member(*app, u"ActiveSheet", "ActiveSheet", {}, sheet).Call(u"PrintOut");
      }
    } catch (const std::exception&) {
      Result = func == 2 ? kExportPreviewFailed : kExportPrintFailed;
    }
    // The application now belongs to the user; releasing our object leaves it running.
  } else {
    AutomationValue book;
    Member(*app, u"ActiveWorkBook", "ActiveWorkBook", {}, book).Call(u"close");
    app->Call(u"Quit");
  }
  return Result;
}

}  // namespace orv
