#include "platform/linux/web/loopback_listener.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace orv {

namespace {

// An address in its IPv6 form; IPv4 addresses as IPv4-mapped ones (::ffff:a.b.c.d).
using Address = std::array<unsigned char, 16>;

constexpr Address kAnyV6{};
constexpr Address kAnyV4{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 0, 0, 0, 0};

Address MappedV4(const unsigned char (&v4)[4]) {
  Address a = kAnyV4;
  std::memcpy(a.data() + 12, v4, 4);
  return a;
}

bool IsV4(const Address& a) {
  return std::equal(a.begin(), a.begin() + 12, kAnyV4.begin());
}

Address LoopbackV6() {
  Address a{};
  a[15] = 1;
  return a;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// The loopback addresses a connection to `host` goes to; none for any other host.
std::vector<Address> LoopbackAddresses(std::string_view host) {
  if (EqualsIgnoringCase(host, "localhost") || EqualsIgnoringCase(host, "localhost.")) {
    const unsigned char v4[4] = {127, 0, 0, 1};
    return {MappedV4(v4), LoopbackV6()};
  }
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  const std::string text(host);
  unsigned char v4[4];
  if (inet_pton(AF_INET, text.c_str(), v4) == 1) {
    if (v4[0] == 127) return {MappedV4(v4)};
    return {};
  }
  Address v6;
  if (inet_pton(AF_INET6, text.c_str(), v6.data()) == 1) {
    if (v6 == LoopbackV6() || (IsV4(v6) && v6[12] == 127)) return {v6};
  }
  return {};
}

// One listening socket of the kernel's table.
struct Listener {
  Address address;
  int port;
  uid_t uid;
};

// The kernel writes each 32-bit word of an address as the hexadecimal of the word in this
// machine's byte order.
bool ParseWords(std::string_view hex, unsigned char* out) {
  for (size_t i = 0; i < hex.size(); i += 8) {
    uint32_t word = 0;
    for (char c : hex.substr(i, 8)) {
      if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
      const int lower = std::tolower(static_cast<unsigned char>(c));
      word = word << 4 | static_cast<uint32_t>(lower <= '9' ? lower - '0' : lower - 'a' + 10);
    }
    std::memcpy(out + i / 2, &word, 4);
  }
  return true;
}

constexpr char kListenState[] = "0A";

// The listening sockets of one table ("tcp" or "tcp6" text).
std::vector<Listener> Listeners(std::string_view table) {
  std::vector<Listener> found;
  std::istringstream lines{std::string(table)};
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid;
    if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid)) {
      continue;
    }
    if (state != kListenState) continue;
    const size_t colon = local.find(':');
    if (colon == std::string::npos) continue;
    const std::string_view hex = std::string_view(local).substr(0, colon);
    Listener listener{};
    if (hex.size() == 8) {
      unsigned char v4[4];
      if (!ParseWords(hex, v4)) continue;
      listener.address = MappedV4(v4);
    } else if (hex.size() == 32) {
      if (!ParseWords(hex, listener.address.data())) continue;
    } else {
      continue;
    }
    try {
      listener.port = std::stoi(local.substr(colon + 1), nullptr, 16);
      listener.uid = static_cast<uid_t>(std::stoul(uid));
    } catch (const std::exception&) {
      continue;
    }
    found.push_back(listener);
  }
  return found;
}

// Whether a connection to `address` may reach the listener: its own address, or a wildcard
// address that takes it (IPv6's takes IPv4 connections too, unless the socket refuses them,
// which the table does not say).
bool Reaches(const Address& address, const Listener& listener) {
  return listener.address == address || listener.address == kAnyV6 ||
         (listener.address == kAnyV4 && IsV4(address));
}

std::string ReadProcFile(const char* path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

bool IsLoopbackHost(std::string_view host) {
  return !LoopbackAddresses(host).empty();
}

std::optional<uid_t> LoopbackListenerOwnerIn(std::string_view tcp, std::string_view tcp6,
                                             std::string_view host, int port, uid_t self) {
  const std::vector<Address> addresses = LoopbackAddresses(host);
  if (addresses.empty() || port <= 0 || port > 65535) return std::nullopt;
  // 2: another user's, 1: this user's, 0: root's.
  auto distrust = [self](uid_t uid) { return uid == self ? 1 : uid == 0 ? 0 : 2; };
  std::optional<uid_t> owner;
  for (std::string_view table : {tcp, tcp6}) {
    for (const Listener& listener : Listeners(table)) {
      if (listener.port != port) continue;
      const bool reached = std::any_of(addresses.begin(), addresses.end(),
                                       [&](const Address& a) { return Reaches(a, listener); });
      if (reached && (!owner || distrust(listener.uid) > distrust(*owner))) owner = listener.uid;
    }
  }
  return owner;
}

std::optional<uid_t> LoopbackListenerOwner(std::string_view host, int port) {
  return LoopbackListenerOwnerIn(ReadProcFile("/proc/net/tcp"), ReadProcFile("/proc/net/tcp6"),
                                 host, port, getuid());
}

}  // namespace orv
