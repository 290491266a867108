// The bodies of the ten page calls that do their work at once against the local services, the
// system and the spreadsheet export. Each runs inside the dispatcher's frame.
#pragma once

#include <string>

#include "office/spreadsheet_export.h"
#include "platform/file_dialogs.h"
#include "platform/folders.h"
#include "platform/http_transfer.h"
#include "platform/program_start.h"
#include "shared/variant.h"

namespace orv {

class ServiceCalls {
 public:
  // Without `spreadsheets` the export is not built into the program.
  ServiceCalls(const Folders& folders, HttpTransfer& http, FileDialogs& dialogs,
               ProgramStart& programs, ExportSystem* spreadsheets = nullptr)
      : folders_(folders),
        http_(http),
        dialogs_(dialogs),
        programs_(programs),
        spreadsheets_(spreadsheets) {}
  virtual ~ServiceCalls() = default;

  // Text files: scrambled (OrvWriteFile/OrvReadFile) and plain (the "2" calls).
  Variant OrvWriteFile(const std::u16string& FileName, const std::u16string& Text);
  Variant OrvReadFile(const std::u16string& FileName);
  Variant OrvWriteFile2(const std::u16string& FileName, const std::u16string& Text);
  Variant OrvReadFile2(const std::u16string& FileName);

  // Whether a file (not a folder) exists at ResolvePath(FileName, Dir).
  Variant OrvFileExists(const std::u16string& FileName, const Variant& Dir);
  // Deletes ExpandPath(FileName): true/false for an existing file, "" when there is none.
  Variant OrvDeleteFile(const std::u16string& FileName);

  // The open ("open") or save ("save") dialog, modal on the shell's window: the chosen path
  // (open: the chosen paths joined by ";", quoted where needed), "" when cancelled or when the
  // dialog fails; undefined for any other Func.
  virtual Variant OrvDialog(const std::u16string& Func, const std::u16string& Filter,
                            const std::u16string& DefaultExt, const std::u16string& FileName,
                            const Variant& Dir);
  // Downloads Url into ResolvePath(FileName, Dir), following redirects, http and https:
  // true once the whole body is in the file; false otherwise, and then no file is left.
  virtual Variant OrvDownload(const std::u16string& Url, const std::u16string& FileName,
                              const Variant& Dir);
  // Starts a program or opens a document, folder or URL: the shell's result code (above 32
  // success), -1 when the call could not be made (ShowCmd not a number).
  virtual Variant OrvShellExe(const std::u16string& Func, const std::u16string& FileName,
                              const std::u16string& Param, const Variant& Dir,
                              const Variant& ShowCmd);
  // Writes table data into a spreadsheet workbook (ExportToSpreadsheet): its result code.
  // Without the export built in, an error the page sees (E_NOTIMPL).
  virtual Variant OrvExportExcel(const std::u16string& SourceFile,
                                 const std::u16string& FileName, const Variant& Dir,
                                 const Variant& Text, const std::u16string& Position,
                                 const Variant& Func);

 protected:
  const Folders& folders_;
  HttpTransfer& http_;
  FileDialogs& dialogs_;
  ProgramStart& programs_;
  ExportSystem* spreadsheets_;
};

}  // namespace orv
