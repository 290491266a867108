#include "bridge/orv_web_browser.h"

#include "bridge/orv_dispatch.h"
#include "bridge/service_calls.h"

namespace orv {

TOrvWebBrowser::TOrvWebBrowser(PageHost& host, HttpTransfer& http, SettingsHive& hive,
                               const Folders& folders, ServiceCalls& services)
    : host_(host), http_(http), hive_(hive), folders_(folders), services_(services) {
  host_.SetClient(this);
}

TOrvWebBrowser::~TOrvWebBrowser() { host_.SetClient(nullptr); }

std::vector<std::u16string> TOrvWebBrowser::GetExternal() {
  if (!FExternal) {
    FExternal = std::make_unique<TOrvExternal>(hive_, folders_, services_);
    FExternal->OnOrvFormExternal = [this](const std::u16string& f) { return ForwardFormExternal(f); };
    FExternal->OnOrvSetExternal = [this](const std::u16string& f, Variant p) {
      return ForwardSetExternal(f, std::move(p));
    };
    FExternal->OnOrvInsertExternal = [this](const std::u16string& t) {
      return ForwardInsertExternal(t);
    };
    FExternal->OnOrvDownload2External = [this](const std::u16string& u, const std::u16string& f,
                                               const std::u16string& b, const std::u16string& w,
                                               const std::u16string& e) {
      return OrvDownload2External(u, f, b, w, e);
    };
    FExternal->OnOrvDownload3External = [this](const std::u16string& u, const std::u16string& f,
                                               const std::u16string& b, const std::u16string& w,
                                               const std::u16string& e) {
      return OrvDownload3External(u, f, b, w, e);
    };
    FExternal->OnOrvLoaderExternal = [this](const std::u16string& u, const std::u16string& c) {
      return ForwardLoaderExternal(u, c);
    };
  }
  std::vector<std::u16string> names;
  for (const MethodInfo& m : MethodTable()) names.emplace_back(m.name);
  return names;
}

CallOutcome TOrvWebBrowser::CallExternal(int32_t dispid, std::span<const Variant> args) {
  if (!FExternal) GetExternal();
  return Invoke(*FExternal, dispid, args);
}

Variant TOrvWebBrowser::ForwardFormExternal(const std::u16string& Func) {
  if (!OnOrvFormExternal) return {};
  return OnOrvFormExternal(Func);
}

Variant TOrvWebBrowser::ForwardSetExternal(const std::u16string& Func, Variant Param) {
  if (!OnOrvSetExternal) return {};
  // The handler gets a copy of its own.
  return OnOrvSetExternal(Func, std::move(Param));
}

Variant TOrvWebBrowser::ForwardInsertExternal(const std::u16string& Text) {
  if (!OnOrvInsertExternal) return {};
  return OnOrvInsertExternal(Text);
}

Variant TOrvWebBrowser::ForwardLoaderExternal(const std::u16string& Url,
                                              const std::u16string& Callback) {
  if (!OnOrvLoaderExternal) return {};
  return OnOrvLoaderExternal(Url, Callback);
}

}  // namespace orv
