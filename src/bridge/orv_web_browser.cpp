/*
 * Connects the page host to the dispatch table: it registers as the host's client for its own
 * lifetime, offers the method names and forwards each call, logging failures but returning the
 * outcome unchanged.
 */
#include "bridge/orv_web_browser.h"

#include <cstdio>

#include "bridge/orv_dispatch.h"
#include "platform/log.h"
#include "shared/utf16.h"

namespace orv {

TOrvWebBrowser::TOrvWebBrowser(PageHost& host, HttpTransfer& http, TOrvExternal& external)
    : host_(host), http_(http), FExternal(external) {
  host_.SetClient(this);
}

TOrvWebBrowser::~TOrvWebBrowser() {
  // The host must outlive this object, and must not keep a pointer to it afterwards.
  host_.SetClient(nullptr);
}

std::vector<std::u16string> TOrvWebBrowser::GetExternal() {
  std::vector<std::u16string> names;
  for (const MethodInfo& m : MethodTable()) names.emplace_back(m.name);
  return names;
}

CallOutcome TOrvWebBrowser::CallExternal(int32_t dispid, std::span<const Variant> args) {
  CallOutcome outcome = Invoke(FExternal, dispid, args);
  if (!outcome.ok()) {
    // The method and the status only: the description may repeat the page's arguments.
    std::string method = "#" + std::to_string(dispid);
    for (const MethodInfo& m : MethodTable()) {
      if (m.dispid == dispid) method = Utf16ToUtf8(std::u16string(m.name));
    }
    char status[16];
    // The cast prints a negative status as its 32-bit pattern: -1 gives 0xFFFFFFFF, 10 characters
    // plus the NUL.
    std::snprintf(status, sizeof status, "0x%08X", static_cast<uint32_t>(outcome.error->status));
    Log(LogLevel::kInfo, "page call " + method + " failed with status " + status);
  }
  return outcome;
}

}  // namespace orv
