#include "platform/linux/system/session_bus_address.h"

#include <glib.h>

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

bool SettleBusAddresses() {
  bool replaced = false;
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
