// The session bus address as the web content's sandbox sees it.
#pragma once

#include <string>

namespace orv {

// Whether the web content's sandbox can start its D-Bus proxy with this bus address. The
// engine mounts the folder of the first socket path it finds in a "unix:" address into the
// proxy's sandbox and then creates its own files at the sandbox's root: with the folder missing
// the start fails, and with the folder being "/" the sandbox's root is the machine's own, so an
// ordinary user's start fails and root's leaves a file in "/". Addresses without a socket path
// (abstract sockets, other transports) and unset addresses fit.
bool BusAddressFitsSandbox(const std::string& address);

// The session bus address to use: $DBUS_SESSION_BUS_ADDRESS when set; else the user's socket
// "bus" in $XDG_RUNTIME_DIR when there is one; else "disabled:", which starts no bus.
std::string SessionBusAddress();

// Sets an unset session bus address to SessionBusAddress(), and replaces a session bus address
// (and an accessibility bus address) that does not fit the sandbox, before anything reads them:
// such a bus cannot be reached anyway (its folder is missing, or it is not a folder a session bus
// lives in), and the replacement "disabled:" is an address that nothing can connect to and that
// starts no bus of its own. Returns whether it replaced anything.
bool SettleBusAddresses();

}  // namespace orv
