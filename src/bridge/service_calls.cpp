#include "bridge/service_calls.h"

#include "platform/automation_error.h"
#include "platform/file_system.h"
#include "services/paths.h"
#include "services/text_files.h"

namespace orv {

namespace {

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

Variant ServiceCalls::OrvDeleteFile(const std::u16string& FileName) {
  std::u16string path = ExpandPath(folders_, FileName);
  if (!IsRegularFile(path)) return Variant(std::u16string());
  return Variant(DeleteFile(path));
}

Variant ServiceCalls::OrvDialog(const std::u16string&, const std::u16string&,
                                const std::u16string&, const std::u16string&, const Variant&) {
  NotAvailable("OrvDialog");
}

Variant ServiceCalls::OrvDownload(const std::u16string&, const std::u16string&, const Variant&) {
  NotAvailable("OrvDownload");
}

Variant ServiceCalls::OrvShellExe(const std::u16string&, const std::u16string&,
                                  const std::u16string&, const Variant&, const Variant&) {
  NotAvailable("OrvShellExe");
}

Variant ServiceCalls::OrvExportExcel(const std::u16string&, const std::u16string&,
                                     const Variant&, const Variant&, const std::u16string&,
                                     const Variant&) {
  NotAvailable("OrvExportExcel");
}

}  // namespace orv
