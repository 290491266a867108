// The page's external object: seventeen methods, six of which raise events that the host wires.
#pragma once

#include <functional>
#include <string>

#include "platform/settings_hive.h"
#include "platform/variant.h"

namespace orv {

class ServiceCalls;
class Folders;

// The event types. Each returns the variant that becomes the page's result.
using TOrvFormEvent = std::function<Variant(const std::u16string& Func)>;
// Param arrives as a copy owned by the call.
using TOrvSetEvent = std::function<Variant(const std::u16string& Func, Variant Param)>;
using TOrvInsertEvent = std::function<Variant(const std::u16string& Text)>;
using TOrvDownload2Event = std::function<Variant(
    const std::u16string& Url, const std::u16string& FileName, const std::u16string& FuncBegin,
    const std::u16string& FuncWork, const std::u16string& FuncEnd)>;
using TOrvLoaderEvent =
    std::function<Variant(const std::u16string& Url, const std::u16string& Callback)>;

// The method bodies. The dispatcher (orv_dispatch.h) checks argument counts, converts text
// arguments and wraps each call in the common frame; call the methods through it.
class TOrvExternal {
 public:
  TOrvExternal(SettingsHive& hive, const Folders& folders, ServiceCalls& services)
      : hive_(hive), folders_(folders), services_(services) {}

  // Assigned once by the host; an unassigned event makes its method return empty.
  TOrvFormEvent OnOrvFormExternal;
  TOrvSetEvent OnOrvSetExternal;
  TOrvInsertEvent OnOrvInsertExternal;
  TOrvDownload2Event OnOrvDownload2External;
  TOrvDownload2Event OnOrvDownload3External;
  TOrvLoaderEvent OnOrvLoaderExternal;

  Variant OrvForm(const std::u16string& Func);
  Variant OrvSet(const std::u16string& Func, const Variant& Param);
  Variant OrvInsert(const std::u16string& Text);
  Variant OrvReg(const std::u16string& Name, const Variant& Value);
  Variant OrvWriteFile(const std::u16string& FileName, const std::u16string& Text);
  Variant OrvReadFile(const std::u16string& FileName);
  Variant OrvDialog(const std::u16string& Func, const std::u16string& Filter,
                    const std::u16string& DefaultExt, const std::u16string& FileName,
                    const Variant& Dir);
  Variant OrvDownload(const std::u16string& Url, const std::u16string& FileName,
                      const Variant& Dir);
  Variant OrvFileExists(const std::u16string& FileName, const Variant& Dir);
  Variant OrvExportExcel(const std::u16string& SourceFile, const std::u16string& FileName,
                         const Variant& Dir, const Variant& Text, const std::u16string& Position,
                         const Variant& Func);
  Variant OrvShellExe(const std::u16string& Func, const std::u16string& FileName,
                      const std::u16string& Param, const Variant& Dir, const Variant& ShowCmd);
  Variant OrvDownload2(const std::u16string& Url, const std::u16string& FileName,
                       const Variant& Dir, const std::u16string& FuncBegin,
                       const std::u16string& FuncWork, const std::u16string& FuncEnd);
  Variant OrvLoader(const std::u16string& Url, const std::u16string& Callback);
  Variant OrvDownload3(const std::u16string& Url, const std::u16string& FileName,
                       const std::u16string& FuncBegin, const std::u16string& FuncWork,
                       const std::u16string& FuncEnd);
  Variant OrvDeleteFile(const std::u16string& FileName);
  Variant OrvWriteFile2(const std::u16string& FileName, const std::u16string& Text);
  Variant OrvReadFile2(const std::u16string& FileName);

 private:
  SettingsHive& hive_;
  const Folders& folders_;
  ServiceCalls& services_;
};

}  // namespace orv
