#include "platform/linux/system/session_bus_address.h"

#include <gio/gio.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/linux/system/glib_ptr.h"
#include "platform/log.h"

namespace orv {

bool BusAddressFitsSandbox(const std::string& address) {
  if (address.rfind("unix:", 0) != 0) return true;
  // The engine takes the first "path=" anywhere in the text, up to the next ",".
  size_t at = address.find("path=");
  if (at == std::string::npos) return true;
  at += std::strlen("path=");
  std::string path = address.substr(at, address.find(',', at) - at);
  GText folder(g_path_get_dirname(path.c_str()));
  return g_path_is_absolute(folder.get()) && std::strcmp(folder.get(), "/") != 0 &&
         g_file_test(folder.get(), G_FILE_TEST_IS_DIR);
}

std::string SessionBusAddress() {
  if (const char* session = g_getenv("DBUS_SESSION_BUS_ADDRESS");
      session != nullptr && session[0] != '\0') {
    return session;
  }
  // The bus of a session manager that did not say so in the environment: the socket "bus" in
  // the runtime folder, where the libraries look too.
  if (const char* runtime = g_getenv("XDG_RUNTIME_DIR"); runtime != nullptr && runtime[0] == '/') {
    std::string bus = std::string(runtime) + "/bus";
    struct stat st {};
    if (lstat(bus.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == getuid()) {
      GText escaped(g_dbus_address_escape_value(bus.c_str()));
      return std::string("unix:path=") + escaped.get();
    }
  }
  return "disabled:";
}

bool SettleBusAddresses() {
  bool replaced = false;
  // Without an address GLib and libdbus start a bus of their own (dbus-launch, through the X
  // server), and the accessibility bridges of the toolkit and of the web process then start the
  // accessibility bus on it: daemons that outlive the program, with their files left behind.
  // The address found (or "disabled:") is set for every library and process after this one.
  if (const char* session = g_getenv("DBUS_SESSION_BUS_ADDRESS");
      session == nullptr || session[0] == '\0') {
    g_setenv("DBUS_SESSION_BUS_ADDRESS", SessionBusAddress().c_str(), TRUE);
    replaced = true;
  }
  if (const char* session = g_getenv("DBUS_SESSION_BUS_ADDRESS");
      session != nullptr && !BusAddressFitsSandbox(session)) {
    Log(LogLevel::kWarning, std::string("the session bus at \"") + session +
                                "\" cannot be reached; running without it");
    g_setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", TRUE);
    replaced = true;
  }
  // Without this variable the engine asks the X server or the session bus for the address.
  if (const char* a11y = g_getenv("AT_SPI_BUS_ADDRESS");
      a11y != nullptr && !BusAddressFitsSandbox(a11y)) {
    g_unsetenv("AT_SPI_BUS_ADDRESS");
    replaced = true;
  }
  return replaced;
}

}  // namespace orv
