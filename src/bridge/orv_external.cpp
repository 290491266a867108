#include "bridge/orv_external.h"

#include "bridge/service_calls.h"
#include "services/paths.h"
#include "services/settings_store.h"

namespace orv {

Variant TOrvExternal::OrvForm(const std::u16string& Func) {
  if (!OnOrvFormExternal) return {};
  return OnOrvFormExternal(Func);
}

Variant TOrvExternal::OrvSet(const std::u16string& Func, const Variant& Param) {
  if (!OnOrvSetExternal) return {};
  return OnOrvSetExternal(Func, Param);
}

Variant TOrvExternal::OrvInsert(const std::u16string& Text) {
  if (!OnOrvInsertExternal) return {};
  return OnOrvInsertExternal(Text);
}

Variant TOrvExternal::OrvReg(const std::u16string& Name, const Variant& Value) {
  if (Value.EqualsEmptyText()) return Variant(ReadSetting(hive_, Name));
  return Variant(WriteSetting(hive_, Name, Value.ToText()));
}

Variant TOrvExternal::OrvWriteFile(const std::u16string& FileName, const std::u16string& Text) {
  return services_.OrvWriteFile(FileName, Text);
}

Variant TOrvExternal::OrvReadFile(const std::u16string& FileName) {
  return services_.OrvReadFile(FileName);
}

Variant TOrvExternal::OrvDialog(const std::u16string& Func, const std::u16string& Filter,
                                const std::u16string& DefaultExt, const std::u16string& FileName,
                                const Variant& Dir) {
  return services_.OrvDialog(Func, Filter, DefaultExt, FileName, Dir);
}

Variant TOrvExternal::OrvDownload(const std::u16string& Url, const std::u16string& FileName,
                                  const Variant& Dir) {
  return services_.OrvDownload(Url, FileName, Dir);
}

Variant TOrvExternal::OrvFileExists(const std::u16string& FileName, const Variant& Dir) {
  return services_.OrvFileExists(FileName, Dir);
}

Variant TOrvExternal::OrvExportExcel(const std::u16string& SourceFile,
                                     const std::u16string& FileName, const Variant& Dir,
                                     const Variant& Text, const std::u16string& Position,
                                     const Variant& Func) {
  return services_.OrvExportExcel(SourceFile, FileName, Dir, Text, Position, Func);
}

Variant TOrvExternal::OrvShellExe(const std::u16string& Func, const std::u16string& FileName,
                                  const std::u16string& Param, const Variant& Dir,
                                  const Variant& ShowCmd) {
  return services_.OrvShellExe(Func, FileName, Param, Dir, ShowCmd);
}

Variant TOrvExternal::OrvDownload2(const std::u16string& Url, const std::u16string& FileName,
                                   const Variant& Dir, const std::u16string& FuncBegin,
                                   const std::u16string& FuncWork,
                                   const std::u16string& FuncEnd) {
  if (!OnOrvDownload2External) return {};
  // The path is resolved only when a handler will receive it.
  return OnOrvDownload2External(Url, ResolvePath(folders_, FileName, Dir), FuncBegin, FuncWork,
                                FuncEnd);
}

Variant TOrvExternal::OrvLoader(const std::u16string& Url, const std::u16string& Callback) {
  if (!OnOrvLoaderExternal) return {};
  return OnOrvLoaderExternal(Url, Callback);
}

Variant TOrvExternal::OrvDownload3(const std::u16string& Url, const std::u16string& FileName,
                                   const std::u16string& FuncBegin,
                                   const std::u16string& FuncWork,
                                   const std::u16string& FuncEnd) {
  if (!OnOrvDownload3External) return {};
  return OnOrvDownload3External(Url, ExpandPath(folders_, FileName), FuncBegin, FuncWork,
                                FuncEnd);
}

Variant TOrvExternal::OrvDeleteFile(const std::u16string& FileName) {
  return services_.OrvDeleteFile(FileName);
}

Variant TOrvExternal::OrvWriteFile2(const std::u16string& FileName, const std::u16string& Text) {
  return services_.OrvWriteFile2(FileName, Text);
}

Variant TOrvExternal::OrvReadFile2(const std::u16string& FileName) {
  return services_.OrvReadFile2(FileName);
}

}  // namespace orv
