// The browser as the main window holds it: it hands trusted pages the external object, passes
// their calls to the dispatch table and runs the two progress downloads.
#pragma once

#include <string>
#include <vector>

#include "bridge/orv_external.h"
#include "platform/http_transfer.h"
#include "platform/page_host.h"

namespace orv {

class TOrvWebBrowser final : public PageHostClient, public IOrvDownloadExternal {
 public:
  // `external` is what the page's calls reach; it outlives the browser.
  TOrvWebBrowser(PageHost& host, HttpTransfer& http, TOrvExternal& external);
  ~TOrvWebBrowser() override;
  TOrvWebBrowser(const TOrvWebBrowser&) = delete;
  TOrvWebBrowser& operator=(const TOrvWebBrowser&) = delete;

  PageHost& host() { return host_; }

  // PageHostClient: every page gets the same object, for the browser's life.
  std::vector<std::u16string> GetExternal() override;
  CallOutcome CallExternal(int32_t dispid, std::span<const Variant> args) override;

  // The progress downloads (progress_download.cpp).
  Variant OrvDownload2External(const std::u16string& Url, const std::u16string& FileName,
                               const std::u16string& FuncBegin, const std::u16string& FuncWork,
                               const std::u16string& FuncEnd) override;
  Variant OrvDownload3External(const std::u16string& Url, const std::u16string& FileName,
                               const std::u16string& FuncBegin, const std::u16string& FuncWork,
                               const std::u16string& FuncEnd) override;

 private:
  Variant Download(const std::u16string& Url, const std::u16string& FileName,
                   const std::u16string& FuncBegin, const std::u16string& FuncWork,
                   const std::u16string& FuncEnd, bool base64);

  PageHost& host_;
  HttpTransfer& http_;
  TOrvExternal& FExternal;
  std::u16string FFuncWork;
  std::u16string FFuncBegin;
  bool downloading_ = false;
};

}  // namespace orv
