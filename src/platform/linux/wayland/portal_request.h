// Calls into the XDG desktop portal (org.freedesktop.portal.Desktop on the session bus) with
// GIO's D-Bus: a method whose answer comes later as the Response signal of a request object,
// and the small owning handles the portal clients share.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/linux/system/glib_ptr.h"

namespace orv {

using BusHandle = GObjectHandle<GDBusConnection>;

inline constexpr const char* kPortalService = "org.freedesktop.portal.Desktop";
inline constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";

// The session bus, or nothing when there is none.
BusHandle SessionBus();

// The version of a portal interface, 0 when the portal or the interface is missing.
uint32_t PortalInterfaceVersion(GDBusConnection* bus, const char* interface);

struct PortalResponse {
  // 0 success, 1 the user cancelled, 2 other ends; 3 here when no answer came in time or the
  // call itself failed.
  uint32_t code = 3;
  // The results vardict (a{sv}); empty unless code is 0.
  VariantHandle results;
};

// Calls `method` of `interface` with the arguments `make_args(token)` builds (the token goes
// into the options as "handle_token") and waits, with the program's events going on, for the
// request's Response, at most `timeout_ms`.
PortalResponse PortalRequest(GDBusConnection* bus, const char* interface, const char* method,
                             const std::function<GVariant*(const char* token)>& make_args,
                             int timeout_ms);

// A token for a session's "session_handle_token"; unique within the process.
std::string PortalToken();

using AddOptions = std::function<void(GVariantBuilder* options)>;

// A request's options (a floating a{sv}): its "handle_token" and what `add` puts in.
GVariant* PortalOptions(const char* token, const AddOptions& add = nullptr);

struct PortalSession {
  std::string path;  // empty when the portal made no session
  PortalResponse response;
};

// Opens a session of `interface` (CreateSession) under `session_token`, with the options `add`
// puts in.
PortalSession CreatePortalSession(GDBusConnection* bus, const char* interface,
                                  const std::string& session_token, const AddOptions& add,
                                  int timeout_ms);

// Closes a portal session (org.freedesktop.portal.Session.Close); nothing for an empty path.
void ClosePortalSession(GDBusConnection* bus, const std::string& session_path);

}  // namespace orv
