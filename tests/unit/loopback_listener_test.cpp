// Loopback host names, and the owner of a loopback listener from the kernel's socket tables.
#include "platform/linux/web/loopback_listener.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/linux/system/unique_fd.h"

namespace orv {
namespace {

TEST(IsLoopbackHostTest, OnlyLoopbackAddressesAndLocalhost) {
  const std::pair<const char*, bool> cases[] = {
      {"127.0.0.1", true},
      {"127.255.3.4", true},
      {"::1", true},
      {"[::1]", true},
      {"localhost", true},
      {"LocalHost", true},
      {"::ffff:127.0.0.1", true},
      {"128.0.0.1", false},
      {"0.0.0.0", false},
      {"::", false},
      {"[::]", false},
      {"10.0.0.1", false},
      {"example.com", false},
      {"localhost.example", false},
      {"127.0.0.1.nip.io", false},
      {"", false},
      {"::ffff:10.0.0.1", false},
  };
  for (const auto& [host, loopback] : cases) {
    EXPECT_EQ(IsLoopbackHost(host), loopback) << host;
  }
}

// An address as the kernel's tables write it: each 32-bit word in this machine's byte order.
std::string TableHex(const char* address) {
  unsigned char bytes[16];
  size_t size = 16;
  if (inet_pton(AF_INET, address, bytes) == 1) {
    size = 4;
  } else {
    EXPECT_EQ(inet_pton(AF_INET6, address, bytes), 1) << address;
  }
  std::string hex;
  for (size_t i = 0; i < size; i += 4) {
    uint32_t word;
    std::memcpy(&word, bytes + i, 4);
    char text[9];
    std::snprintf(text, sizeof text, "%08X", word);
    hex += text;
  }
  return hex;
}

// One line of a table: a socket at address:port in the state, owned by uid.
std::string Line(const char* address, int port, const char* state, uid_t uid) {
  char port_hex[5];
  std::snprintf(port_hex, sizeof port_hex, "%04X", port);
  return "   0: " + TableHex(address) + ":" + port_hex + " " + TableHex(address) + ":0000 " +
         state + " 00000000:00000000 00:00000000 00000000  " + std::to_string(uid) +
         "        0 4711 1 0000000000000000 100 0 0 10 0\n";
}

constexpr char kHeader[] =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  "
    "timeout inode\n";
constexpr uid_t kSelf = 1000;
constexpr uid_t kOther = 1001;

TEST(LoopbackListenerOwnerTest, NamesTheOwnerOfTheListenerAConnectionReaches) {
  const std::string tcp = std::string(kHeader) + Line("127.0.0.1", 8080, "0A", kSelf) +
                          Line("0.0.0.0", 9090, "0A", kOther) +
                          Line("127.0.0.1", 7070, "01", kOther) +  // a connection, no listener
                          Line("127.0.0.2", 6060, "0A", kOther) +
                          Line("127.0.0.1", 2020, "0A", kSelf) + Line("127.0.0.1", 1010, "0A", 0);
  const std::string tcp6 = std::string(kHeader) + Line("::1", 5050, "0A", kOther) +
                           Line("::", 4040, "0A", kSelf) +
                           Line("::ffff:127.0.0.1", 3030, "0A", kOther) +
                           Line("::1", 2020, "0A", kOther) + Line("::1", 1010, "0A", kSelf);
  struct Case {
    const char* host;
    int port;
    std::optional<uid_t> owner;
  };
  const Case cases[] = {
      {"127.0.0.1", 8080, kSelf},
      {"localhost", 8080, kSelf},
      {"127.0.0.2", 8080, std::nullopt},  // another address of the loopback net
      {"::1", 8080, std::nullopt},
      {"127.0.0.1", 9090, kOther},  // the IPv4 wildcard address takes it
      {"127.0.0.9", 9090, kOther},
      {"::1", 9090, std::nullopt},
      {"127.0.0.1", 7070, std::nullopt},
      {"127.0.0.2", 6060, kOther},
      {"localhost", 5050, kOther},
      {"[::1]", 5050, kOther},
      {"127.0.0.1", 5050, std::nullopt},
      {"127.0.0.1", 4040, kSelf},  // the IPv6 wildcard address takes IPv4 too
      {"::1", 4040, kSelf},
      {"127.0.0.1", 3030, kOther},
      {"localhost", 2020, kOther},  // two users: the other one is named
      {"localhost", 1010, kSelf},   // the user and root: the user
      {"127.0.0.1", 1010, 0},
      {"example.com", 8080, std::nullopt},
      {"10.0.0.1", 9090, std::nullopt},
      {"127.0.0.1", 1, std::nullopt},
      {"127.0.0.1", 0, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LoopbackListenerOwnerIn(tcp, tcp6, c.host, c.port, kSelf), c.owner)
        << c.host << ":" << c.port;
  }
  EXPECT_EQ(LoopbackListenerOwnerIn("", "", "127.0.0.1", 8080, kSelf), std::nullopt);
  EXPECT_EQ(LoopbackListenerOwnerIn("garbage\n 0: zz:zz\n", "", "127.0.0.1", 8080, kSelf),
            std::nullopt);
}

TEST(LoopbackListenerOwnerTest, FindsThisProcessesListenerInTheRealTables) {
  UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t size = sizeof addr;
  ASSERT_EQ(getsockname(fd.get(), reinterpret_cast<sockaddr*>(&addr), &size), 0);
  const int port = ntohs(addr.sin_port);
  EXPECT_EQ(LoopbackListenerOwner("127.0.0.1", port), std::nullopt);  // bound, not listening
  ASSERT_EQ(listen(fd.get(), 1), 0);
  EXPECT_EQ(LoopbackListenerOwner("127.0.0.1", port), getuid());
  EXPECT_EQ(LoopbackListenerOwner("localhost", port), getuid());
  EXPECT_EQ(LoopbackListenerOwner("127.0.0.2", port), std::nullopt);
}

}  // namespace
}  // namespace orv
