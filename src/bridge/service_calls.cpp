/*
 * Carries out page calls for files, dialogs, downloads, program starts and the spreadsheet export.
 * Paths from the page are resolved against the shared folders, the work is handed to a service,
 * and its outcome is wrapped in a Variant. The dialog, download and program start turn exceptions
 * into a plain result value, while the file calls and the export let them pass to the caller.
 */
#include "bridge/service_calls.h"

#include <exception>
#include <optional>
#include <vector>

#include "bridge/dialog_texts.h"
#include "bridge/file_body_sink.h"
#include "platform/file_system.h"
#include "services/paths.h"
#include "services/text_files.h"
#include "shared/automation_error.h"
#include "shared/utf16.h"

namespace orv {

namespace {

// Never returns, so code after a call to it can rely on the tested condition.
[[noreturn]] void NotAvailable(const char* method) {
  throw AutomationError(kNotImplemented, std::string(method) + " is not available in this build");
}

}  // namespace

Variant ServiceCalls::OrvWriteFile(const std::u16string& FileName, const std::u16string& Text) {
  return WriteTextFile(folders_, FileName, Text, /*scrambled=*/true);
}

Variant ServiceCalls::OrvReadFile(const std::u16string& FileName) {
  return ReadTextFile(folders_, FileName, /*scrambled=*/true);
}

Variant ServiceCalls::OrvWriteFile2(const std::u16string& FileName, const std::u16string& Text) {
  return WriteTextFile(folders_, FileName, Text, /*scrambled=*/false);
}

Variant ServiceCalls::OrvReadFile2(const std::u16string& FileName) {
  return ReadTextFile(folders_, FileName, /*scrambled=*/false);
}

Variant ServiceCalls::OrvFileExists(const std::u16string& FileName, const Variant& Dir) {
  return Variant(IsRegularFile(ResolvePath(folders_, FileName, Dir)));
}

// Takes no Dir, unlike OrvFileExists, so the name is expanded on its own. A folder is no regular
// file and gives "" just as a missing file does; only an existing file reaches DeleteFile.
Variant ServiceCalls::OrvDeleteFile(const std::u16string& FileName) {
  std::u16string path = ExpandPath(folders_, FileName);
  if (!IsRegularFile(path)) return Variant(std::u16string());
  return Variant(DeleteFile(path));
}

Variant ServiceCalls::OrvDialog(const std::u16string& Func, const std::u16string& Filter,
                                const std::u16string& DefaultExt, const std::u16string& FileName,
                                const Variant& Dir) {
  // The dialog kinds are compared exactly: "Open" is no dialog.
  const bool open = Func == u"open";
  // An unknown kind leaves before the filter or Dir is looked at, and its undefined result differs
  // from the "" of a cancelled dialog.
  if (!open && Func != u"save") return {};
  // Parsing the filter and resolving Dir are inside the try as well, so an error in either gives
  // the page the same "" as a cancel.
  try {
    FileDialogRequest request{
        .kind = open ? FileDialogRequest::Kind::kOpen : FileDialogRequest::Kind::kSave,
        .filters = ParseDialogFilter(Filter),
        // For "open" DefaultExt only switches multiple selection on; it is never an extension.
        .multi_select = open && DefaultExt == u"1",
        .default_extension = open ? std::u16string() : DefaultExt,
        .file_name = FileName,
        .folder = ResolvePath(folders_, u"", Dir),
    };
    std::optional<std::vector<std::u16string>> chosen = dialogs_.Show(request);
    // No answer and an empty list are treated alike, which also makes front() below valid.
    if (!chosen || chosen->empty()) return Variant(std::u16string());
    // The saved name goes back as it is, never quoted.
    if (!open) return Variant(chosen->front());
    return Variant(JoinDialogPaths(*chosen));
  } catch (const std::exception&) {
    return Variant(std::u16string());
  }
}

Variant ServiceCalls::OrvDownload(const std::u16string& Url, const std::u16string& FileName,
                                  const Variant& Dir) {
  // Resolving the path is covered too, so a bad Dir gives false and no error.
  try {
    const std::u16string target = ResolvePath(folders_, FileName, Dir);
    // A target that cannot be written fails the call before any transfer.
    FileBodySink sink(target);
    if (!sink.opened()) return Variant(false);
    const HttpGetOptions options{.follow_redirects = true, .allow_https = true};
    // No listener is passed, so no page function hears of progress, unlike the progress downloads,
    // which also refuse redirects.
    if (http_.Get(Utf16ToUtf8(Url), options, sink, nullptr) != TransferResult::kComplete) {
      return Variant(false);
    }
    // A complete transfer is not yet success: the answer is whether the sink could commit the
    // file.
    return Variant(sink.Commit());
  } catch (const std::exception&) {
    return Variant(false);
  }
}

Variant ServiceCalls::OrvShellExe(const std::u16string& Func, const std::u16string& FileName,
                                  const std::u16string& Param, const Variant& Dir,
                                  const Variant& ShowCmd) {
  try {
    // Converted first: a ShowCmd that is no number ends the call before anything starts.
    const int32_t show_command = ShowCmd.ToInt32();
    // An empty Param is passed as no parameters at all, not as an empty text.
    ShellExecuteRequest request{
        .operation = Func,
        .file = ResolvePath(folders_, FileName, Dir),
        .parameters = Param.empty() ? std::nullopt : std::optional<std::u16string>(Param),
        .show_command = show_command,
    };
    return Variant(programs_.ShellExecute(request));
  } catch (const std::exception&) {
    return Variant(int32_t{-1});
  }
}

Variant ServiceCalls::OrvExportExcel(const std::u16string& SourceFile,
                                     const std::u16string& FileName, const Variant& Dir,
                                     const Variant& Text, const std::u16string& Position,
                                     const Variant& Func) {
  // Must come before the dereference below, as the pointer is null when the export is not built
  // in.
  if (spreadsheets_ == nullptr) NotAvailable("OrvExportExcel");
  return Variant(
      ExportToSpreadsheet(*spreadsheets_, SourceFile, FileName, Dir, Text, Position, Func));
}

}  // namespace orv
