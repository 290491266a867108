// Which symbolic links a write follows, where it lands, and sockets that are the user's own.
#include "platform/linux/system/posix_file_system.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/file_system.h"
#include "platform/linux/system/unique_fd.h"
#include "shared/utf16.h"
#include "test_doubles.h"

namespace orv {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

constexpr uid_t kSelf = 1000;
constexpr uid_t kFolderOwner = 0;
constexpr uid_t kOther = 1001;

TEST(MayFollowLinkTest, OnlyOwnOrFolderOwnersLinksInStickyWorldWritableFolders) {
  struct Case {
    mode_t folder_mode;
    uid_t link_owner;
    bool followed;
  };
  const Case cases[] = {
      {S_IFDIR | 01777, kSelf, true},   {S_IFDIR | 01777, kFolderOwner, true},
      {S_IFDIR | 01777, kOther, false}, {S_IFDIR | 01773, kOther, false},
      {S_IFDIR | 00777, kOther, true},  {S_IFDIR | 01775, kOther, true},
      {S_IFDIR | 00755, kOther, true},  {S_IFDIR | 00777, kSelf, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << std::oct << c.folder_mode << " link of " << std::dec << c.link_owner);
    EXPECT_EQ(MayFollowLink(c.folder_mode, kFolderOwner, c.link_owner, kSelf), c.followed);
  }
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path) << text;
}

TEST(WriteTargetTest, FollowsOwnLinksRelativeAndAbsoluteToTheirEnd) {
  TempDir dir;
  const std::string file = dir.path() + "/file";
  WriteText(file, "old");
  ASSERT_EQ(symlink("file", (dir.path() + "/relative").c_str()), 0);
  ASSERT_EQ(symlink((dir.path() + "/relative").c_str(), (dir.path() + "/chain").c_str()), 0);
  ASSERT_EQ(symlink("missing", (dir.path() + "/dangling").c_str()), 0);
  ASSERT_EQ(symlink("loop", (dir.path() + "/loop").c_str()), 0);
  EXPECT_EQ(WriteTarget(file), file);
  EXPECT_EQ(WriteTarget(dir.path() + "/new"), dir.path() + "/new");
  EXPECT_EQ(WriteTarget(dir.path() + "/relative"), file);
  EXPECT_EQ(WriteTarget(dir.path() + "/chain"), file);
  EXPECT_EQ(WriteTarget(dir.path() + "/dangling"), std::nullopt);
  EXPECT_EQ(WriteTarget(dir.path() + "/loop"), std::nullopt);
}

// A folder made like /tmp (mode 1777) holding a link to `target` owned by `owner`; the folder.
std::string StickyFolderWithLink(const TempDir& dir, const std::string& target, uid_t owner) {
  const std::string sticky = dir.path() + "/sticky";
  EXPECT_EQ(mkdir(sticky.c_str(), 0777), 0);
  EXPECT_EQ(chmod(sticky.c_str(), 01777), 0);
  EXPECT_EQ(symlink(target.c_str(), (sticky + "/link").c_str()), 0);
  EXPECT_EQ(lchown((sticky + "/link").c_str(), owner, static_cast<gid_t>(-1)), 0);
  return sticky;
}

TEST(WriteTargetTest, AnotherUsersLinkInAStickyFolderIsNotWrittenThrough) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a link to another user needs root";
  const uid_t other = 54321;  // nobody's
  TempDir dir;
  const std::string victim = dir.path() + "/victim";
  WriteText(victim, "keep");
  const std::string sticky = StickyFolderWithLink(dir, victim, other);
  const std::string link = sticky + "/link";
  EXPECT_EQ(WriteTarget(link), std::nullopt);
  // Every writer goes through the same rule: nothing is written, no temporary file stays.
  EXPECT_FALSE(WriteWholeFileAtomic(Utf8ToUtf16(link), "stolen"));
  EXPECT_FALSE(CopyFileReplacing(Utf8ToUtf16(victim), Utf8ToUtf16(link)));
  EXPECT_EQ(ReadAll(victim), "keep");
  EXPECT_EQ(std::distance(fs::directory_iterator(sticky), fs::directory_iterator()), 1);
  // The same link in a folder that is not sticky is followed; so is the folder owner's.
  ASSERT_EQ(chmod(sticky.c_str(), 0777), 0);
  EXPECT_EQ(WriteTarget(link), victim);
  ASSERT_EQ(chmod(sticky.c_str(), 01777), 0);
  ASSERT_EQ(chown(sticky.c_str(), other, static_cast<gid_t>(-1)), 0);
  EXPECT_EQ(WriteTarget(link), victim);
  EXPECT_TRUE(WriteWholeFileAtomic(Utf8ToUtf16(link), "new"));
  EXPECT_EQ(ReadAll(victim), "new");
}

TEST(WriteTargetTest, OwnLinkInAStickyFolderIsWrittenThroughAndStaysALink) {
  TempDir dir;
  const std::string file = dir.path() + "/file";
  WriteText(file, "old");
  const std::string sticky = StickyFolderWithLink(dir, file, geteuid());
  EXPECT_TRUE(WriteWholeFileAtomic(Utf8ToUtf16(sticky + "/link"), "new"));
  EXPECT_EQ(ReadAll(file), "new");
  EXPECT_TRUE(fs::is_symlink(sticky + "/link"));
}

TEST(IsOwnSocketTest, OnlyTheUsersOwnSocketItself) {
  TempDir dir;
  const std::string socket_path = dir.path() + "/s";
  UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, socket_path.c_str());
  ASSERT_EQ(bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(symlink(socket_path.c_str(), (dir.path() + "/link").c_str()), 0);
  WriteText(dir.path() + "/file", "");
  EXPECT_TRUE(IsOwnSocket(socket_path));
  EXPECT_FALSE(IsOwnSocket(dir.path() + "/link"));
  EXPECT_FALSE(IsOwnSocket(dir.path() + "/file"));
  EXPECT_FALSE(IsOwnSocket(dir.path() + "/missing"));
  if (geteuid() == 0) {
    ASSERT_EQ(lchown(socket_path.c_str(), 54321, static_cast<gid_t>(-1)), 0);
    EXPECT_FALSE(IsOwnSocket(socket_path));
  }
}

TEST(RandomHexTest, GivesFreshHexOfTheAskedLength) {
  const std::optional<std::string> a = RandomHex(16);
  const std::optional<std::string> b = RandomHex(16);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->size(), 32u);
  EXPECT_EQ(a->find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(*a, *b);
}

}  // namespace
}  // namespace orv
