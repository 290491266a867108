// The program's private socket folders: which folders a start removes, and which stay, and the
// session bus addresses the web content's sandbox can start with.
#include "platform/linux/system/socket_folders.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/linux/system/session_bus_address.h"
#include "platform/linux/system/unique_fd.h"
#include "test_doubles.h"

namespace orv {
namespace {

namespace fs = std::filesystem;

using test::TempDir;

// A socket bound at `path`, listening when asked; its descriptor. Closing it leaves the file,
// as a killed program leaves its socket.
int BoundSocket(const std::string& path, bool listening) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, path.c_str());
  EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  if (listening) {
    EXPECT_EQ(listen(fd, 4), 0);
  }
  return fd;
}

TEST(SocketFoldersTest, AStartRemovesTheFoldersOfProgramsThatAreGone) {
  TempDir base;
  std::string dead = MakeSocketFolder(base.path());
  std::string alive = MakeSocketFolder(base.path());
  std::string fresh_empty = MakeSocketFolder(base.path());
  std::string old_empty = MakeSocketFolder(base.path());
  ASSERT_FALSE(dead.empty());
  EXPECT_EQ(fs::status(dead).permissions() & fs::perms::all, fs::perms::owner_all);
  close(BoundSocket(dead + "/" + kSocketName, true));  // the program was killed
  UniqueFd listener(BoundSocket(alive + "/" + kSocketName, true));
  fs::last_write_time(old_empty, fs::file_time_type::clock::now() - std::chrono::hours(1));
  // Same prefix, but not a folder of the program's; and a folder with more than the socket.
  std::string other = base.path() + "/orvdesk-notes.txt";
  std::ofstream(other) << "x";
  std::string crowded = MakeSocketFolder(base.path());
  close(BoundSocket(crowded + "/" + kSocketName, false));
  std::ofstream(crowded + "/keep") << "x";

  EXPECT_EQ(RemoveStaleSocketFolders(base.path()), 2);
  EXPECT_FALSE(fs::exists(dead));
  EXPECT_FALSE(fs::exists(old_empty));
  EXPECT_TRUE(fs::exists(alive + "/" + kSocketName));
  EXPECT_TRUE(fs::exists(fresh_empty));
  EXPECT_TRUE(fs::exists(other));
  EXPECT_TRUE(fs::exists(crowded + "/keep"));
}

TEST(SocketFoldersTest, ReleasingRemovesSocketAndFolder) {
  TempDir base;
  std::string folder = MakeSocketFolder(base.path());
  UniqueFd listener(BoundSocket(folder + "/" + kSocketName, true));
  RemoveSocketFolder(folder);
  EXPECT_FALSE(fs::exists(folder));
  RemoveSocketFolder("");  // nothing made, nothing to do
}

TEST(SessionBusAddressTest, OnlyAddressesWhoseSocketFolderExistsBelowTheRootFitTheSandbox) {
  TempDir base;
  const std::string existing = "unix:path=" + base.path() + "/bus";
  struct Case {
    std::string address;
    bool fits;
  } cases[] = {
      {existing, true},                            // a folder that exists, bus or not
      {existing + ",guid=0123", true},             // key after the path
      {"unix:abstract=/tmp/dbus-x,guid=1", true},  // no socket file
      {"tcp:host=127.0.0.1,port=1", true},         // other transports
      {"disabled:", true},
      {"unix:path=/nonexistent", false},  // its folder is "/" itself
      {"unix:path=/bus", false},
      {"unix:path=" + base.path() + "/gone/bus", false},  // a stale session's folder
      {"unix:path=relative/bus", false},
      {"unix:guid=1,path=/nonexistent", false},  // the key need not come first
  };
  for (const Case& c : cases) EXPECT_EQ(BusAddressFitsSandbox(c.address), c.fits) << c.address;
}

}  // namespace
}  // namespace orv
