/*
 * Recognises loopback host names and finds a listening socket's owner by scanning the kernel's TCP
 * tables, IPv4 first.
 */
#include "platform/linux/loopback_listener.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace orv {

bool IsLoopbackHost(std::string_view host) {
  if (host == "localhost" || host == "::1" || host == "[::1]") return true;
  in_addr a{};
  std::string h(host);
  return inet_pton(AF_INET, h.c_str(), &a) == 1 && (ntohl(a.s_addr) >> 24) == 127;
}

std::optional<uid_t> LoopbackListenerOwner(std::string_view, int port) {
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    FILE* f = std::fopen(table, "r");
    if (f == nullptr) continue;
    char line[512];
    // The first line holds the column titles.
    std::fgets(line, sizeof line, f);
    while (std::fgets(line, sizeof line, f) != nullptr) {
      char local[64];
      unsigned state = 0;
      unsigned uid = 0;
      if (std::sscanf(line, "%*d: %63s %*s %x %*s %*s %*s %u", local, &state, &uid) != 3) continue;
      const char* colon = std::strrchr(local, ':');
      // The port is hexadecimal after the last colon: 1F90 is 8080.
      if (state == 0x0A && colon != nullptr && std::strtol(colon + 1, nullptr, 16) == port) {
        std::fclose(f);
        return uid;
      }
    }
    std::fclose(f);
  }
  return std::nullopt;
}

}  // namespace orv
