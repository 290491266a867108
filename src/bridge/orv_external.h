// The page's external object: what its seventeen methods reach. The dispatch table
// (orv_dispatch.cpp) calls each of them directly: the settings store (OrvReg), the service
// calls, and the handlers the shell's window and browser provide for the other six methods.
#pragma once

#include <string>

#include "platform/folders.h"
#include "platform/settings_hive.h"
#include "shared/variant.h"

namespace orv {

class ServiceCalls;

// The window commands (`OrvForm`).
class IOrvFormExternal {
 public:
  virtual ~IOrvFormExternal() = default;
  virtual Variant OrvFormExternal(const std::u16string& Func) = 0;
};

// The settings of the shell (`OrvSet`). Param is the call's own copy of the page's value.
class IOrvSetExternal {
 public:
  virtual ~IOrvSetExternal() = default;
  virtual Variant OrvSetExternal(const std::u16string& Func, const Variant& Param) = 0;
};

// Insertion into the target application (`OrvInsert`).
class IOrvInsertExternal {
 public:
  virtual ~IOrvInsertExternal() = default;
  virtual Variant OrvInsertExternal(const std::u16string& Text) = 0;
};

// The hidden loader (`OrvLoader`).
class IOrvLoaderExternal {
 public:
  virtual ~IOrvLoaderExternal() = default;
  virtual Variant OrvLoaderExternal(const std::u16string& Url, const std::u16string& Callback) = 0;
};

// The two progress downloads (`OrvDownload2`, `OrvDownload3`). FileName arrives as the
// resolved path of the target file.
class IOrvDownloadExternal {
 public:
  virtual ~IOrvDownloadExternal() = default;
  virtual Variant OrvDownload2External(const std::u16string& Url, const std::u16string& FileName,
                                       const std::u16string& FuncBegin,
                                       const std::u16string& FuncWork,
                                       const std::u16string& FuncEnd) = 0;
  virtual Variant OrvDownload3External(const std::u16string& Url, const std::u16string& FileName,
                                       const std::u16string& FuncBegin,
                                       const std::u16string& FuncWork,
                                       const std::u16string& FuncEnd) = 0;
};

// Everything the methods work with. The three services are always there; a handler left
// null (no window, as for `orvdesk --call`) makes its methods throw E_NOTIMPL with a message
// that names what is missing. Nothing here is owned: the handlers outlive the object.
struct TOrvExternal {
  SettingsHive& hive;
  const Folders& folders;
  ServiceCalls& services;
  IOrvFormExternal* form = nullptr;
  IOrvSetExternal* settings = nullptr;
  IOrvInsertExternal* insertion = nullptr;
  IOrvLoaderExternal* loader = nullptr;
  IOrvDownloadExternal* downloads = nullptr;
};

// OrvReg: an empty Value ("" or undefined) reads the stored text of Name ("" when never
// stored); any other value is stored as text, true when stored and false otherwise.
Variant OrvReg(SettingsHive& hive, const std::u16string& Name, const Variant& Value);

}  // namespace orv
