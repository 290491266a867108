// Page file names to paths, and whole text files, on real files in a test folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <clocale>
#include <fstream>
#include <sstream>

#include "platform/file_system.h"
#include "platform/linux/system/iconv_codepage.h"
#include "platform/linux/system/xdg_folders.h"
#include "services/paths.h"
#include "services/scramble.h"
#include "services/text_files.h"
#include "test_doubles.h"

namespace orv {
namespace {

std::string Slurp(const std::u16string& path) {
  std::ifstream in(Utf16ToUtf8(path), std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class PathsTest : public ::testing::Test {
 protected:
  test::TempDir tmp;
  test::FakeFolders folders{tmp.upath()};
  std::u16string root = tmp.upath();
};

TEST_F(PathsTest, ResolvePathByFolderArgument) {
  const struct {
    std::u16string name;
    Variant dir;
    std::u16string expected;
  } cases[] = {
      {u"C:\\dl\\a.txt", Variant(int32_t{-1}), u"C:\\dl\\a.txt"},
      {u"/abs/a.txt", Variant(u"/other/"), u"/abs/a.txt"},
      {u"a.txt", Variant(int32_t{-2}), root + u"/bin/a.txt"},
      {u"a.txt", Variant(int32_t{-1}), root + u"/data/OrvDesk/a.txt"},
      {u"", Variant(int32_t{-1}), root + u"/data/OrvDesk/"},
      {u"a.txt", Variant(int32_t{5}), root + u"/folder5/a.txt"},
      {u"a.txt", Variant(int32_t{999}), u""},  // no folder: never the working folder
      {u"a.txt", Variant(int32_t{-5}), u""},
      {u"/abs/a.txt", Variant(int32_t{-5}), u"/abs/a.txt"},
      {u"a.txt", Variant(u"/tmp/dir"), u"/tmp/dira.txt"},
      {u"a.txt", Variant(u"/tmp/dir/"), u"/tmp/dir/a.txt"},
      {u"\\\\server\\share", Variant(u"pre"), u"pre\\\\server\\share"},
      {u"C:/x", Variant(u"pre/"), u"pre/C:/x"},
      {u"a.txt", Variant(), u"a.txt"},
      {u"a.txt", Variant::Null(), u"a.txt"},
      {u"a.txt", Variant(-1.0), u"a.txt"},
      {u"a.txt", Variant(true), u"a.txt"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ResolvePath(folders, c.name, c.dir), c.expected) << Utf16ToUtf8(c.expected);
  }
  EXPECT_TRUE(IsDirectory(root + u"/data/OrvDesk"));
  EXPECT_EQ(ExpandPath(folders, u"x"), root + u"/data/OrvDesk/x");
}

TEST_F(PathsTest, ScrambledFileRoundTripsAndHasTheByteOrderMark) {
  std::u16string text = u"line1\r\nзначение 中文 😀 \u4700";  // \u4700 scrambles to a surrogate
  EXPECT_EQ(WriteTextFile(folders, u"s.dat", text, true), Variant(true));
  std::string bytes = Slurp(root + u"/data/OrvDesk/s.dat");
  ASSERT_GE(bytes.size(), 3u);
  EXPECT_EQ(bytes.substr(0, 3), "\xEF\xBB\xBF");
  EXPECT_EQ(bytes.find("line1"), std::string::npos);
  EXPECT_EQ(ReadTextFile(folders, u"s.dat", true), Variant(text));
}

// The unit that scrambles to NUL cannot be stored: the write fails and leaves the file as it
// was. A real NUL round-trips (what follows it is stored unscrambled).
TEST_F(PathsTest, ScrambledWriteRefusesTheUnitThatScramblesToNul) {
  const char16_t to_nul = static_cast<char16_t>(0x10000 - kScrambleOffset);
  ASSERT_EQ(WriteTextFile(folders, u"n.dat", u"old", true), Variant(true));
  EXPECT_EQ(WriteTextFile(folders, u"n.dat", std::u16string(u"ab") + to_nul + u"cd", true),
            Variant(false));
  EXPECT_EQ(ReadTextFile(folders, u"n.dat", true), Variant(u"old"));
  const std::u16string with_nul = std::u16string(u"ab") + u'\0' + to_nul + u"cd";
  EXPECT_EQ(WriteTextFile(folders, u"n.dat", with_nul, true), Variant(true));
  EXPECT_EQ(ReadTextFile(folders, u"n.dat", true), Variant(with_nul));
}

TEST_F(PathsTest, ScrambledReadOfShortOrBomlessFiles) {
  std::u16string dir = root + u"/data/OrvDesk/";
  ExpandPath(folders, u"");
  ASSERT_TRUE(WriteWholeFileAtomic(dir + u"short", "\xEF\xBB"));
  EXPECT_EQ(ReadTextFile(folders, u"short", true), Variant(u""));
  // Without a byte-order mark the first three bytes are lost.
  std::string body = Utf16ToUtf8(ScrambleText(u"abcdef"));
  ASSERT_TRUE(WriteWholeFileAtomic(dir + u"nobom", body));
  std::u16string read = ReadTextFile(folders, u"nobom", true).AsString();
  EXPECT_EQ(read, std::u16string(u"abcdef").substr(1));  // each scrambled unit is 3 bytes
}

TEST_F(PathsTest, PlainFilesUseTheLocaleCharacterSet) {
  const char* old = std::setlocale(LC_CTYPE, nullptr);
  std::string saved = old ? old : "C";
  ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  EXPECT_EQ(WriteTextFile(folders, u"p.txt", u"Grüße 中文", false), Variant(true));
  EXPECT_EQ(Slurp(root + u"/data/OrvDesk/p.txt"), "Grüße 中文");
  EXPECT_EQ(ReadTextFile(folders, u"p.txt", false), Variant(u"Grüße 中文"));
  std::setlocale(LC_CTYPE, "C");
  EXPECT_EQ(WriteTextFile(folders, u"q.txt", u"Grüße", false), Variant(true));
  EXPECT_EQ(Slurp(root + u"/data/OrvDesk/q.txt"), "Gr??e");
  std::setlocale(LC_CTYPE, saved.c_str());
}

TEST_F(PathsTest, WritesFailWithoutTheirFolderAndLeaveNoTemporaryFiles) {
  EXPECT_EQ(WriteTextFile(folders, u"sub/a.txt", u"x", true), Variant(false));
  EXPECT_FALSE(IsDirectory(root + u"/data/OrvDesk/sub"));
  EXPECT_EQ(WriteTextFile(folders, u"a.txt", u"one", false), Variant(true));
  EXPECT_EQ(WriteTextFile(folders, u"a.txt", u"two", false), Variant(true));
  EXPECT_EQ(ReadTextFile(folders, u"a.txt", false), Variant(u"two"));
  // A folder is no file: reading gives "", writing over it fails and keeps it.
  ASSERT_TRUE(CreateDirectory(root + u"/data/OrvDesk/d"));
  EXPECT_EQ(ReadTextFile(folders, u"d", false), Variant(u""));
  EXPECT_EQ(WriteTextFile(folders, u"d", u"x", false), Variant(false));
  EXPECT_TRUE(IsDirectory(root + u"/data/OrvDesk/d"));
  int entries = 0;
  for (auto& e : std::filesystem::directory_iterator(tmp.path() + "/data/OrvDesk")) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 2);  // a.txt and d
}

TEST_F(PathsTest, ReplacedFilesKeepTheirMode) {
  std::u16string path = root + u"/f.txt";
  ASSERT_TRUE(WriteWholeFileAtomic(path, "a"));
  ASSERT_EQ(chmod(Utf16ToUtf8(path).c_str(), 0640), 0);
  ASSERT_TRUE(WriteWholeFileAtomic(path, "b"));
  struct stat st {};
  ASSERT_EQ(stat(Utf16ToUtf8(path).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(IconvCodepage, ReplacesWhatTheCharacterSetCannotHold) {
  EXPECT_EQ(EncodeCharset(u"a中b😀", "ISO-8859-1"), "a?b?");
  EXPECT_EQ(EncodeCharset(u"中文", "GB18030"), "\xD6\xD0\xCE\xC4");
  EXPECT_EQ(DecodeCharset("\xD6\xD0\xCE\xC4", "GB18030"), u"中文");
  EXPECT_EQ(EncodeCharset(std::u16string(1, char16_t(0xD800)), "UTF-8"), "?");
  EXPECT_EQ(DecodeCharset("a\xFF"
                          "b",
                          "UTF-8"),
            u"a\uFFFDb");
}

TEST(XdgFolders, FollowTheEnvironment) {
  test::TempDir tmp;
  std::string home = tmp.path();
  std::string saved_home = getenv("HOME") ? getenv("HOME") : "";
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_DATA_HOME", (home + "/share").c_str(), 1);
  unsetenv("XDG_CONFIG_HOME");
  setenv("XDG_CACHE_HOME", "relative/ignored", 1);
  std::filesystem::create_directories(home + "/.config");
  std::ofstream(home + "/.config/user-dirs.dirs") << "# comment\nXDG_DESKTOP_DIR=\"$HOME/桌面\"\n";

  XdgFolders folders;
  EXPECT_EQ(folders.SpecialFolderPath(26), Utf8ToUtf16(home + "/share"));
  EXPECT_EQ(folders.SpecialFolderPath(28), Utf8ToUtf16(home + "/.cache"));
  EXPECT_EQ(folders.SpecialFolderPath(0), Utf8ToUtf16(home + "/桌面"));
  EXPECT_EQ(folders.SpecialFolderPath(5), Utf8ToUtf16(home + "/Documents"));
  EXPECT_EQ(folders.SpecialFolderPath(7), Utf8ToUtf16(home + "/.config/autostart"));
  EXPECT_EQ(folders.SpecialFolderPath(12345), std::nullopt);
  std::u16string exe = folders.ProgramFilePath();
  EXPECT_TRUE(IsRegularFile(exe));

  unsetenv("XDG_DATA_HOME");
  unsetenv("XDG_CACHE_HOME");
  setenv("HOME", saved_home.c_str(), 1);
}

// Every base folder: the variable when it is an absolute path, else its place below the home
// folder (the runtime folder has none); a relative HOME gives way to the account's home.
TEST(XdgFolders, BaseFoldersTakeAbsoluteVariablesElseTheHomeFolder) {
  using Getter = std::string (*)();
  struct Case {
    const char* variable;
    Getter getter;
    const char* below_home;
  };
  const Case cases[] = {
      {"XDG_CONFIG_HOME", XdgConfigHome, "/home/someone/.config"},
      {"XDG_DATA_HOME", XdgDataHome, "/home/someone/.local/share"},
      {"XDG_CACHE_HOME", XdgCacheHome, "/home/someone/.cache"},
      {"XDG_STATE_HOME", XdgStateHome, "/home/someone/.local/state"},
      {"XDG_RUNTIME_DIR", XdgRuntimeDir, ""},
  };
  test::ScopedEnv home("HOME", "/home/someone");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variable);
    {
      test::ScopedEnv set(c.variable, "/elsewhere/x");
      EXPECT_EQ(c.getter(), "/elsewhere/x");
    }
    for (const char* ignored : {static_cast<const char*>(nullptr), "", "relative/x"}) {
      test::ScopedEnv set(c.variable, ignored);
      EXPECT_EQ(c.getter(), c.below_home);
    }
  }
  test::ScopedEnv relative_home("HOME", "relative/home");
  EXPECT_EQ(HomeDir().front(), '/');
  EXPECT_NE(HomeDir(), "relative/home");
}

}  // namespace
}  // namespace orv
