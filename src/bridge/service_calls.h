// The bodies of the ten page calls that do their work at once against the local services, the
// system and the spreadsheet export. Each runs inside the dispatcher's frame.
#pragma once

#include <string>

#include "platform/folders.h"
#include "platform/variant.h"

namespace orv {

class ServiceCalls {
 public:
  explicit ServiceCalls(const Folders& folders) : folders_(folders) {}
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

  // Calls whose facilities are not built into this program yet end with an error the page
  // sees (E_NOTIMPL); a later build gives them their bodies.
  virtual Variant OrvDialog(const std::u16string& Func, const std::u16string& Filter,
                            const std::u16string& DefaultExt, const std::u16string& FileName,
                            const Variant& Dir);
  virtual Variant OrvDownload(const std::u16string& Url, const std::u16string& FileName,
                              const Variant& Dir);
  virtual Variant OrvShellExe(const std::u16string& Func, const std::u16string& FileName,
                              const std::u16string& Param, const Variant& Dir,
                              const Variant& ShowCmd);
  virtual Variant OrvExportExcel(const std::u16string& SourceFile,
                                 const std::u16string& FileName, const Variant& Dir,
                                 const Variant& Text, const std::u16string& Position,
                                 const Variant& Func);

 protected:
  const Folders& folders_;
};

}  // namespace orv
