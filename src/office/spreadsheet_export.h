// Export of table data into a spreadsheet workbook: the spreadsheet application is driven
// through its automation members, and the data reaches it through the clipboard and a paste.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/automation.h"
#include "platform/clipboard.h"
#include "platform/folders.h"
#include "platform/foreign_windows.h"
#include "shared/variant.h"

namespace orv {

// What the export reaches the system through.
struct ExportSystem {
  const Folders& folders;
  AutomationServer& automation;
  Clipboard& clipboard;
  ForeignWindows& windows;
  // The insertion's search by title (from the shell's window down the stacking order).
  std::function<WindowId(std::u16string_view)> find_window_by_title;
};

// Result codes of an export.
inline constexpr int32_t kExportDone = 1;
inline constexpr int32_t kExportCopyFailed = 0;
inline constexpr int32_t kExportNoApplication = -1;
inline constexpr int32_t kExportWorkbookFailed = -2;
inline constexpr int32_t kExportPreviewFailed = -3;
inline constexpr int32_t kExportPrintFailed = -4;

// The caption the spreadsheet application's window gets when it is shown: the program's name,
// a space and its web address.
std::u16string ExportBranding();

// N (rows of data) and H (rows above the data) of the export's Position text "N;H", each a
// strict integer, 0 or more, and 0 when left out. Anything else (a word, a negative number, a
// third item) throws AutomationError (kInvalidArgument) with a message that names the text.
struct ExportPosition {
  int32_t rows = 0;
  int32_t header_rows = 0;
};
ExportPosition ReadExportPosition(std::u16string_view Position);

// The data as a spreadsheet pastes it: cells separated by tabs, rows by a lone carriage return.
std::u16string ExportClipboardText(std::u16string_view Text);

// Writes `Text` (rows separated by ";", cells by ",") into the workbook
// ResolvePath(FileName, Dir), starting from the template `SourceFile` when one is given, and
// then shows, previews or prints it as `Func` says. Returns one of the result codes above.
// Failures of the few steps that have no result code of their own (marking a failed workbook
// saved, showing the application, closing it) throw AutomationError.
int32_t ExportToSpreadsheet(ExportSystem& system, const std::u16string& SourceFile,
                            const std::u16string& FileName, const Variant& Dir, const Variant& Text,
                            const std::u16string& Position, const Variant& Func);

}  // namespace orv
