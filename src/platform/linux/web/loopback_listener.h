// Who runs a server on this machine's loopback interface: the owner of the listening TCP
// socket, as the kernel lists it in /proc/net/tcp and /proc/net/tcp6. Another local user can
// start a server on a loopback port as easily as the user can; this tells them apart.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string_view>

namespace orv {

// Whether the host names this machine's loopback interface: an address of 127.0.0.0/8, ::1
// (bare or in brackets, also as an IPv4-mapped loopback address), or "localhost".
bool IsLoopbackHost(std::string_view host);

// The user whose TCP socket listens on `port` at the host's address (or at the wildcard
// address, which takes the host's connections too), from the texts of /proc/net/tcp and
// /proc/net/tcp6. Nothing when no such socket listens or the host is no loopback host. When a
// connection could reach listeners of different users ("localhost" has an IPv4 and an IPv6
// address), the least trusted is named: another user's before `self`'s, `self`'s before
// root's.
std::optional<uid_t> LoopbackListenerOwnerIn(std::string_view tcp, std::string_view tcp6,
                                             std::string_view host, int port, uid_t self);

// The same, read from this machine's /proc for this process's user.
std::optional<uid_t> LoopbackListenerOwner(std::string_view host, int port);

}  // namespace orv
