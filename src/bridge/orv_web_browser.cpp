#include "bridge/orv_web_browser.h"

#include "bridge/orv_dispatch.h"

namespace orv {

TOrvWebBrowser::TOrvWebBrowser(PageHost& host, HttpTransfer& http, TOrvExternal& external)
    : host_(host), http_(http), FExternal(external) {
  host_.SetClient(this);
}

TOrvWebBrowser::~TOrvWebBrowser() {
  host_.SetClient(nullptr);
}

std::vector<std::u16string> TOrvWebBrowser::GetExternal() {
  std::vector<std::u16string> names;
  for (const MethodInfo& m : MethodTable()) names.emplace_back(m.name);
  return names;
}

CallOutcome TOrvWebBrowser::CallExternal(int32_t dispid, std::span<const Variant> args) {
  return Invoke(FExternal, dispid, args);
}

}  // namespace orv
