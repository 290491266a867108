// The channel between the running program and later starts: who answers, what a later start is
// told, and the sockets that a start replaces; the session bus address a start settles on; the
// engine's sandbox folders a start and an end remove.
#include "platform/linux/system/instance_socket.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>

#include "platform/linux/system/engine_sandbox_folders.h"
#include "platform/linux/system/session_bus_address.h"
#include "test_doubles.h"

namespace orv {
namespace {

namespace fs = std::filesystem;

using test::ScopedEnv;
using test::TempDir;

// A later start's claim, made on a thread of its own while the main loop runs the listener.
InstanceClaim ClaimWhileServing(const std::string& folder, const std::string& request) {
  std::future<InstanceClaim> later =
      std::async(std::launch::async, [&] { return ClaimInstanceIn(folder, ":7", request, 5000); });
  while (later.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(1000);
  }
  return later.get();
}

std::string SocketPath(const std::string& folder) {
  return folder + "/orvdesk-display-:7.sock";
}

// A socket file left at `path` by a listener that is gone.
void LeaveDeadSocket(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, path.c_str());
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  close(fd);
}

TEST(InstanceSocketTest, DisplaysThatAreOneShareAKey) {
  struct Case {
    const char* display;
    std::string key;
  } cases[] = {{":0", ":0"},
               {":0.0", ":0"},
               {"unix:0", ":0"},
               {":1.2", ":1"},
               {"host:10.0", "host:10"},
               {"/tmp/launch-x/org:0", "_tmp_launch-x_org:0"},
               {"", ""},
               {nullptr, ""}};
  for (const Case& c : cases)
    EXPECT_EQ(DisplayKey(c.display), c.key) << (c.display ? c.display : "(unset)");
}

TEST(InstanceSocketTest, ALaterStartHandsItsRequestToTheRunningProgramAndEnds) {
  TempDir folder;
  InstanceClaim first = ClaimInstanceIn(folder.path(), ":7", "activate", 5000);
  ASSERT_EQ(first.outcome, InstanceClaim::Outcome::kFirst);
  std::vector<std::string> requests;
  bool answer = true;
  first.listener->on_request = [&](const std::string& request) {
    requests.push_back(request);
    return answer;
  };
  struct stat st {};
  ASSERT_EQ(lstat(SocketPath(folder.path()).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u);

  EXPECT_EQ(ClaimWhileServing(folder.path(), "activate").outcome,
            InstanceClaim::Outcome::kHandedOver);
  answer = false;
  EXPECT_EQ(ClaimWhileServing(folder.path(), "hotkey 2").outcome, InstanceClaim::Outcome::kRefused);
  EXPECT_EQ(requests, (std::vector<std::string>{"activate", "hotkey 2"}));
  // Another display is another program's.
  EXPECT_EQ(ClaimInstanceIn(folder.path(), ":8", "activate", 5000).outcome,
            InstanceClaim::Outcome::kFirst);

  // The socket goes with its program; the next start is the first again.
  first.listener.reset();
  EXPECT_FALSE(fs::exists(SocketPath(folder.path())));
  EXPECT_EQ(ClaimInstanceIn(folder.path(), ":7", "activate", 5000).outcome,
            InstanceClaim::Outcome::kFirst);
}

TEST(InstanceSocketTest, ASocketLeftByAKilledProgramOrOfAnotherUserIsReplaced) {
  struct Case {
    const char* name;
    uid_t owner;
  } cases[] = {{"left by a killed program", getuid()}, {"another user's", 65534}};
  for (const Case& c : cases) {
    if (c.owner != getuid() && getuid() != 0) continue;  // only root can give a file away
    SCOPED_TRACE(c.name);
    TempDir folder;
    const std::string path = SocketPath(folder.path());
    LeaveDeadSocket(path);
    ASSERT_EQ(lchown(path.c_str(), c.owner, c.owner), 0);
    InstanceClaim claim = ClaimInstanceIn(folder.path(), ":7", "activate", 5000);
    EXPECT_EQ(claim.outcome, InstanceClaim::Outcome::kFirst);
    struct stat st {};
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, getuid());
  }
}

TEST(InstanceSocketTest, OnlyAPrivateRuntimeFolderHoldsTheSockets) {
  TempDir tmp;
  ScopedEnv tmpdir("TMPDIR", tmp.path().c_str());
  TempDir runtime;
  ScopedEnv env("XDG_RUNTIME_DIR", runtime.path().c_str());
  EXPECT_EQ(InstanceFolder(), runtime.path());
  // A runtime folder others may enter: a private folder of the user's in the temporary folder,
  // the same one at every start; another user's folder of that kind is passed over.
  chmod(runtime.path().c_str(), 0755);
  std::string other = tmp.path() + "/orvdesk-one-aaaaaa";
  ASSERT_EQ(mkdir(other.c_str(), 0700), 0);
  if (getuid() == 0)
    ASSERT_EQ(chown(other.c_str(), 65534, 65534), 0);
  else
    ASSERT_EQ(chmod(other.c_str(), 0777), 0);
  // (GLib reads TMPDIR once per process: where the new folder lies is not asserted.)
  std::string made = InstanceFolder();
  ASSERT_NE(made, other);
  EXPECT_TRUE(IsPrivateFolder(made));
  EXPECT_EQ(InstanceFolder(), made);
  rmdir(made.c_str());
}

TEST(SessionBusAddressTest, AnUnsetAddressIsTheRuntimeFoldersBusOrNone) {
  TempDir runtime;
  ScopedEnv env("XDG_RUNTIME_DIR", runtime.path().c_str());
  {
    ScopedEnv unset("DBUS_SESSION_BUS_ADDRESS", nullptr);
    EXPECT_EQ(SessionBusAddress(), "disabled:");
    LeaveDeadSocket(runtime.path() + "/bus");
    EXPECT_EQ(SessionBusAddress(), "unix:path=" + runtime.path() + "/bus");
  }
  ScopedEnv set("DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/user/1/bus");
  EXPECT_EQ(SessionBusAddress(), "unix:path=/run/user/1/bus");
}

TEST(EngineSandboxFoldersTest, TheProgramsOwnAndThoseOfEndedProgramsGo) {
  TempDir base;
  pid_t dead = fork();
  if (dead == 0) _exit(0);
  waitpid(dead, nullptr, 0);
  const pid_t live = getppid();
  struct Case {
    std::string name;
    bool mine;
    bool goes_at_start;
    bool goes_at_end;
  } cases[] = {
      {"webkit-" + std::to_string(getpid()) + "-4", true, false, true},
      {"webkit-" + std::to_string(getpid()) + "-15", true, false, true},
      {"webkit-" + std::to_string(dead) + "-3", true, true, true},
      {"webkit-" + std::to_string(live) + "-1", true, false, false},   // runs still
      {"webkit-" + std::to_string(dead) + "-x", true, false, false},   // no name of the engine's
      {std::to_string(dead), true, false, false},                      // Flatpak's own
      {"webkit-" + std::to_string(dead) + "-9", false, false, false},  // another user's
  };
  for (const Case& c : cases) {
    if (!c.mine && getuid() != 0) continue;
    fs::create_directory(base.path() + "/" + c.name);
    std::ofstream(base.path() + "/" + c.name + "/bwrapinfo.json") << "{}";
    if (!c.mine) {
      ASSERT_EQ(chown((base.path() + "/" + c.name).c_str(), 65534, 65534), 0);
    }
  }
  auto exists = [&](const Case& c) { return fs::exists(base.path() + "/" + c.name); };
  EXPECT_EQ(RemoveStaleEngineSandboxFolders(base.path()), 1);
  for (const Case& c : cases) {
    if (c.mine || getuid() == 0) {
      EXPECT_EQ(exists(c), !c.goes_at_start) << c.name;
    }
  }
  EXPECT_EQ(RemoveEngineSandboxFolders(base.path(), getpid()), 2);
  for (const Case& c : cases) {
    if (c.mine || getuid() == 0) {
      EXPECT_EQ(exists(c), !c.goes_at_end) << c.name;
    }
  }
}

}  // namespace
}  // namespace orv
