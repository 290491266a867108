/*
 * Turns the portal's two-step answers into one blocking call. PortalRequest subscribes to the
 * request object's Response signal, makes the method call, then runs the main loop until
 * OnResponse has filled a Waiting on its stack or the time is up. CreatePortalSession builds on
 * it, with PortalOptions packing the tokens, and ClosePortalSession takes the path that came back.
 * A failed request shows as code 3, and then the session path stays empty.
 */
#include "platform/linux/wayland/portal_request.h"

#include <unistd.h>

#include <string>

#include "platform/linux/system/main_loop_wait.h"

namespace orv {

namespace {

// With sender ":1.42" and token "orvdesk4711_3" the path ends in "/request/1_42/orvdesk4711_3". It
// has to equal the portal's own path, since the subscription filters on it.
std::string RequestPath(GDBusConnection* bus, const std::string& token) {
  // The request object's path is made from the caller's unique name (":1.42" -> "1_42").
  std::string sender = g_dbus_connection_get_unique_name(bus);
  if (!sender.empty() && sender[0] == ':') sender.erase(0, 1);
  for (char& c : sender) {
    if (c == '.') c = '_';
  }
  return std::string(kPortalPath) + "/request/" + sender + "/" + token;
}

struct Waiting {
  PortalResponse response;
  bool answered = false;
};

void OnResponse(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                GVariant* parameters, gpointer data) {
  auto* waiting = static_cast<Waiting*>(data);
  // Two subscriptions may lead here for one request: the first well-formed answer is kept and
  // later ones are dropped.
  if (waiting->answered || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) return;
  guint32 code = 2;
  GVariant* results = nullptr;
  // "@a{sv}" hands out a new reference, which `results` then owns.
  g_variant_get(parameters, "(u@a{sv})", &code, &results);
  waiting->response.code = code;
  waiting->response.results.reset(results);
  waiting->answered = true;
}

}  // namespace

BusHandle SessionBus() {
  GError* raw_error = nullptr;
  BusHandle bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw_error));
  GErrorHandle error(raw_error);  // no bus is all the caller needs to know
  return bus;
}

uint32_t PortalInterfaceVersion(GDBusConnection* bus, const char* interface) {
  if (bus == nullptr) return 0;
  VariantHandle reply(g_dbus_connection_call_sync(
      bus, kPortalService, kPortalPath, "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", interface, "version"), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE,
      5000, nullptr, nullptr));
  if (reply == nullptr) return 0;
  GVariant* raw_value = nullptr;
  g_variant_get(reply.get(), "(v)", &raw_value);
  VariantHandle value(raw_value);
  // The property arrives wrapped in a variant, so its type is checked before reading; another type
  // counts as version 0.
  return g_variant_is_of_type(value.get(), G_VARIANT_TYPE_UINT32)
             ? g_variant_get_uint32(value.get())
             : 0;
}

std::string PortalToken() {
  // Requests and sessions draw on the same counter, so process 4711 gets "orvdesk4711_1", then
  // "orvdesk4711_2". It is not locked: calls must not overlap across threads.
  static unsigned counter = 0;
  return "orvdesk" + std::to_string(static_cast<unsigned>(getpid())) + "_" +
         std::to_string(++counter);
}

PortalResponse PortalRequest(GDBusConnection* bus, const char* interface, const char* method,
                             const std::function<GVariant*(const char* token)>& make_args,
                             int timeout_ms) {
  Waiting waiting;
  if (bus == nullptr) return std::move(waiting.response);
  const std::string token = PortalToken();
  // Subscribed before the call: the answer may come before the call's own reply is read.
  const guint subscription =
      g_dbus_connection_signal_subscribe(bus, kPortalService, "org.freedesktop.portal.Request",
                                         "Response", RequestPath(bus, token).c_str(), nullptr,
                                         G_DBUS_SIGNAL_FLAGS_NONE, OnResponse, &waiting, nullptr);
  VariantHandle reply(g_dbus_connection_call_sync(
      bus, kPortalService, kPortalPath, interface, method, make_args(token.c_str()),
      G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, timeout_ms, nullptr, nullptr));
  if (reply != nullptr) {
    const gchar* handle = nullptr;
    // "&o" borrows the string from `reply`, which must outlive `handle`.
    g_variant_get(reply.get(), "(&o)", &handle);
    // An older portal chooses the path itself; listen there too.
    guint second = 0;
    if (RequestPath(bus, token) != handle) {
      second = g_dbus_connection_signal_subscribe(
          bus, kPortalService, "org.freedesktop.portal.Request", "Response", handle, nullptr,
          G_DBUS_SIGNAL_FLAGS_NONE, OnResponse, &waiting, nullptr);
    }
    // Signal handlers run from the main loop, so an answer that came during the blocking call is
    // delivered only here. This wait gets the full `timeout_ms` again, after whatever the call
    // took.
    RunMainLoopUntil([&] { return waiting.answered; }, timeout_ms);
    if (second != 0) g_dbus_connection_signal_unsubscribe(bus, second);
  }
  // The handler holds a pointer to the local `waiting`, so no subscription may outlive this
  // function.
  g_dbus_connection_signal_unsubscribe(bus, subscription);
  if (!waiting.answered) waiting.response.code = 3;
  return std::move(waiting.response);
}

GVariant* PortalOptions(const char* token, const AddOptions& add) {
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token));
  if (add) add(&options);
  // The result is floating: the g_variant_new that packs it takes it over, and nobody else needs
  // to unref it.
  return g_variant_builder_end(&options);
}

PortalSession CreatePortalSession(GDBusConnection* bus, const char* interface,
                                  const std::string& session_token, const AddOptions& add,
                                  int timeout_ms) {
  PortalSession session;
  session.response = PortalRequest(
      bus, interface, "CreateSession",
      [&](const char* token) {
        return g_variant_new("(@a{sv})", PortalOptions(token, [&](GVariantBuilder* options) {
                               g_variant_builder_add(options, "{sv}", "session_handle_token",
                                                     g_variant_new_string(session_token.c_str()));
                               if (add) add(options);
                             }));
      },
      timeout_ms);
  const gchar* path = nullptr;
  // The code is tested first because `results` is null when no answer came. "&s" points into
  // `results`, so the path is copied into the session's own string.
  if (session.response.code == 0 &&
      g_variant_lookup(session.response.results.get(), "session_handle", "&s", &path)) {
    session.path = path;
  }
  return session;
}

void ClosePortalSession(GDBusConnection* bus, const std::string& session_path) {
  if (bus == nullptr || session_path.empty()) return;
  // Blocks for at most two seconds; the outcome is ignored, and the handle only frees the reply.
  VariantHandle reply(g_dbus_connection_call_sync(
      bus, kPortalService, session_path.c_str(), "org.freedesktop.portal.Session", "Close", nullptr,
      nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr));
}

}  // namespace orv
