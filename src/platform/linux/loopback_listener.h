// Loopback listeners: who owns the socket that listens on a loopback address and port.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string_view>

namespace orv {

// 127.0.0.0/8, ::1 and "localhost".
bool IsLoopbackHost(std::string_view host);

// The uid of the socket listening on the loopback host and port (or on the wildcard address);
// nothing when none listens.
std::optional<uid_t> LoopbackListenerOwner(std::string_view host, int port);

}  // namespace orv
