// The browser as the main window holds it: it hands trusted pages the one external object,
// relays four of its events to the window's handlers and runs the two progress downloads.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "bridge/orv_external.h"
#include "platform/folders.h"
#include "platform/http_transfer.h"
#include "platform/page_host.h"
#include "platform/settings_hive.h"

namespace orv {

class ServiceCalls;

class TOrvWebBrowser final : public PageHostClient {
 public:
  TOrvWebBrowser(PageHost& host, HttpTransfer& http, SettingsHive& hive, const Folders& folders,
                 ServiceCalls& services);
  ~TOrvWebBrowser() override;

  // The window's handlers; an unassigned one leaves the page's result empty.
  TOrvFormEvent OnOrvFormExternal;
  TOrvSetEvent OnOrvSetExternal;
  TOrvInsertEvent OnOrvInsertExternal;
  TOrvLoaderEvent OnOrvLoaderExternal;

  PageHost& host() { return host_; }

  // PageHostClient: the external object is created on the first request and kept for the
  // browser's life, so every page loaded later gets the same object.
  std::vector<std::u16string> GetExternal() override;
  CallOutcome CallExternal(int32_t dispid, std::span<const Variant> args) override;

  // The progress downloads (the external object's download events land here).
  Variant OrvDownload2External(const std::u16string& Url, const std::u16string& FileName,
                               const std::u16string& FuncBegin, const std::u16string& FuncWork,
                               const std::u16string& FuncEnd);
  Variant OrvDownload3External(const std::u16string& Url, const std::u16string& FileName,
                               const std::u16string& FuncBegin, const std::u16string& FuncWork,
                               const std::u16string& FuncEnd);

 private:
  Variant ForwardFormExternal(const std::u16string& Func);
  Variant ForwardSetExternal(const std::u16string& Func, Variant Param);
  Variant ForwardInsertExternal(const std::u16string& Text);
  Variant ForwardLoaderExternal(const std::u16string& Url, const std::u16string& Callback);
  Variant Download(const std::u16string& Url, const std::u16string& FileName,
                   const std::u16string& FuncBegin, const std::u16string& FuncWork,
                   const std::u16string& FuncEnd, bool base64);

  PageHost& host_;
  HttpTransfer& http_;
  SettingsHive& hive_;
  const Folders& folders_;
  ServiceCalls& services_;
  std::unique_ptr<TOrvExternal> FExternal;
  std::u16string FFuncWork;
  std::u16string FFuncBegin;
  bool downloading_ = false;
};

}  // namespace orv
