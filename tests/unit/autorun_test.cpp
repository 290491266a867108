// Autostart and update housekeeping against the real XDG autostart file in a test folder.
#include "app/autorun.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "shared/automation_error.h"
#include "platform/program_file.h"
#include "platform/linux/system/xdg_autostart.h"
#include "platform/linux/system/xdg_folders.h"
#include "services/settings_store.h"
#include "test_doubles.h"

namespace orv {
namespace {

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string FileText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class AutorunTest : public ::testing::Test {
 protected:
  // Declared first because the entry's file and the program path are built from it, and members
  // are initialized in order of declaration. Being destroyed last, it also outlives the entry.
  test::TempDir dir;
  // The autostart folder does not exist yet: writing through the entry has to create it, and tests
  // that write this file by hand create it first.
  std::string file = dir.path() + "/autostart/OrvDesk.desktop";
  XdgAutostartEntry entry{file};
  test::MemoryHive hive;
  // No test creates this file. It serves only as a path to store and compare.
  std::u16string program = dir.upath() + u"/bin/orvdesk";
};

TEST_F(AutorunTest, RunWritesTheEntryAndUnrunRemovesIt) {
  EXPECT_FALSE(CheckAutoRun(entry, program));
  EXPECT_TRUE(ClearAutoRun(entry));  // nothing to remove
  EXPECT_TRUE(SetAutoRun(entry, program));
  // The path is quoted even without a space in it, and the line break right after the closing
  // quote shows that nothing follows when the entry has no arguments.
  EXPECT_NE(FileText(file).find("Exec=\"" + dir.path() + "/bin/orvdesk\"\n"), std::string::npos);
  EXPECT_NE(FileText(file).find("Type=Application"), std::string::npos);
  EXPECT_TRUE(CheckAutoRun(entry, program));
  EXPECT_EQ(ReadAutoRun(entry), program);
  EXPECT_TRUE(ClearAutoRun(entry));
  EXPECT_FALSE(CheckAutoRun(entry, program));
  // An absent entry reads as empty text here, whereas the entry's own Read gives no value.
  EXPECT_EQ(ReadAutoRun(entry), u"");
}

TEST_F(AutorunTest, PathsSurviveQuotingAndEscaping) {
  for (std::u16string p :
       {std::u16string(u"/opt/My Apps/orv desk"), std::u16string(u"/a/\"q\"/$x`y`"),
        std::u16string(u"/a\\b/100%/中文,x")}) {
    ASSERT_TRUE(entry.Write(p));
    EXPECT_EQ(entry.Read(), p);
  }
}

// The entry's Exec read back the way GLib's launcher reads it: the key file's escapes, then the
// field codes (%% is one %), then split as a shell would.
std::vector<std::string> LaunchedArguments(const std::string& file) {
  GKeyFile* keys = g_key_file_new();
  std::vector<std::string> args;
  if (g_key_file_load_from_file(keys, file.c_str(), G_KEY_FILE_NONE, nullptr)) {
    gchar* exec = g_key_file_get_string(keys, "Desktop Entry", "Exec", nullptr);
    std::string line;
    // Undoes the field code escape: "y=%%20" becomes "y=%20". Stepping over the second % keeps it
    // from pairing with a third, so "%%%%" gives two. A single % is copied as it stands.
    for (const char* p = exec; p != nullptr && *p != '\0'; ++p) {
      line += *p;
      if (p[0] == '%' && p[1] == '%') ++p;
    }
    g_free(exec);
    gchar** argv = nullptr;
    // Splits and unquotes but expands nothing, so $HOME and `id` must come back as literal text.
    // Empty text is an error to GLib, so a missing Exec key leaves the result empty.
    if (g_shell_parse_argv(line.c_str(), nullptr, &argv, nullptr)) {
      for (gchar** a = argv; *a != nullptr; ++a) args.emplace_back(*a);
      g_strfreev(argv);
    }
  }
  g_key_file_free(keys);
  return args;
}

TEST_F(AutorunTest, TheEntryKeepsTheOptionsAndNamesItsProgramInTryExec) {
  const std::vector<std::string> options = {
      "--servers", "https://a.example.com/x?y=%20&z=1;https://b.example.com", "--sign-in-hosts",
      "it's \"quoted\" $HOME `id` \\ back"};
  // The options belong to the entry and must be set before SetAutoRun, which takes only the
  // program.
  entry.arguments = options;
  ASSERT_TRUE(SetAutoRun(entry, program));
  std::vector<std::string> expected = {dir.path() + "/bin/orvdesk"};
  expected.insert(expected.end(), options.begin(), options.end());
  EXPECT_EQ(LaunchedArguments(file), expected);
  EXPECT_NE(FileText(file).find("\nTryExec=" + dir.path() + "/bin/orvdesk\n"), std::string::npos);
  // Reading back gives the program alone, without the four options, so the comparison in
  // CheckAutoRun is not disturbed by them.
  EXPECT_EQ(ReadAutoRun(entry), program);
  EXPECT_TRUE(CheckAutoRun(entry, program));
}

TEST_F(AutorunTest, AnEntryOfAnEarlierVersionStaysValid) {
  std::filesystem::create_directories(dir.path() + "/autostart");
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // entry is read.
  std::ofstream(file) << "[Desktop Entry]\nType=Application\nName=OrvDesk\nExec=\"" << dir.path()
                      << "/bin/orvdesk\"\nX-GNOME-Autostart-enabled=true\n";
  EXPECT_EQ(ReadAutoRun(entry), program);
  EXPECT_TRUE(CheckAutoRun(entry, program));
  EXPECT_EQ(FileText(file).find("TryExec"), std::string::npos);  // not rewritten
  EXPECT_TRUE(ClearAutoRun(entry));
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(AutorunTest, IsrunComparesInUpperCaseAndRewritesAnotherFile) {
  std::u16string other_case = program;
  for (char16_t& c : other_case) {
    // Only ASCII letters change: 'a' (97) becomes 'A' (65).
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
  }
  ASSERT_TRUE(entry.Write(other_case));
  EXPECT_TRUE(CheckAutoRun(entry, program));
  EXPECT_EQ(entry.Read(), other_case);  // not rewritten
  ASSERT_TRUE(entry.Write(u"/elsewhere/orvdesk"));
  // The check also changes state: an entry that names another file still counts as on, but is
  // rewritten to name this program. Only an absent entry gives false, and then none is written.
  EXPECT_TRUE(CheckAutoRun(entry, program));
  EXPECT_EQ(entry.Read(), program);
}

TEST_F(AutorunTest, ADisabledEntryCountsAsAbsent) {
  std::filesystem::create_directories(dir.path() + "/autostart");
  std::ofstream(file) << "[Desktop Entry]\nType=Application\nExec=/x/orvdesk\nHidden=true\n";
  EXPECT_FALSE(entry.Read().has_value());
  // Opening the stream truncates the file, so the Hidden line of the step before is gone and this
  // key alone disables the entry.
  std::ofstream(file) << "[Desktop Entry]\nExec=/x/orvdesk\nX-GNOME-Autostart-enabled=false\n";
  EXPECT_FALSE(entry.Read().has_value());
  // With neither disabling key the entry counts as enabled. An unquoted Exec ends at the space, so
  // the flag is not part of the path.
  std::ofstream(file) << "[Desktop Entry]\nExec=/x/orvdesk --flag\n";
  EXPECT_EQ(entry.Read(), u"/x/orvdesk");
}

TEST(BoolFlagTest, NumbersAndWords) {
  struct Case {
    const char16_t* text;
    // Any number but zero is true, so -1 and 1e2 (100) are. Words match in any case, and a leading
    // space is allowed.
    bool value;
  } cases[] = {{u"-1", true},   {u"0", false},     {u"2", true},  {u"0.0", false},
               {u"true", true}, {u"FALSE", false}, {u" 1", true}, {u"1e2", true}};
  for (const Case& c : cases) EXPECT_EQ(ReadBoolFlag(c.text), c.value) << Utf16ToUtf8(c.text);
  for (const char16_t* bad : {u"yes", u"", u"nan", u"1x", u"inf", u"$10", u"0x10"}) {
    try {
      ReadBoolFlag(bad);
      // Reached only when nothing was thrown.
      ADD_FAILURE() << Utf16ToUtf8(bad);
    } catch (const AutomationError& e) {
      EXPECT_EQ(e.what(), "'" + Utf16ToUtf8(bad) + "' is not a valid boolean value");
    }
  }
}

TEST_F(AutorunTest, MarkRecordsThePathAndTheFlag) {
  MarkProgram(hive, entry, program);
  // The number after the comma records whether autostart was on: 0 without an entry, -1 (true)
  // with one.
  EXPECT_EQ(ReadSetting(hive, u"path"), program + u",0");
  SetAutoRun(entry, program);
  MarkProgram(hive, entry, program);
  EXPECT_EQ(ReadSetting(hive, u"path"), program + u",-1");
}

TEST_F(AutorunTest, DelDeletesTheRecordedFileAndCarriesAutostartOver) {
  std::string old_copy = dir.path() + "/old-orvdesk";
  std::ofstream(old_copy) << "x";
  WriteSetting(hive, u"path", Utf8ToUtf16(old_copy) + u",-1");
  DeleteMarkedProgram(hive, entry, program);
  EXPECT_FALSE(std::filesystem::exists(old_copy));
  EXPECT_EQ(ReadSetting(hive, u"path"), u"");
  // There was no entry before this step: the flag -1 alone made it, naming the running program and
  // not the deleted copy.
  EXPECT_EQ(entry.Read(), program);

  // A missing file: "path" goes, autostart follows the flag.
  WriteSetting(hive, u"path", u"/nowhere/orvdesk,0");
  DeleteMarkedProgram(hive, entry, program);
  EXPECT_EQ(ReadSetting(hive, u"path"), u"");
  EXPECT_FALSE(entry.Read().has_value());

  // A path alone leaves autostart as it is.
  SetAutoRun(entry, program);
  WriteSetting(hive, u"path", u"/nowhere/orvdesk");
  DeleteMarkedProgram(hive, entry, program);
  EXPECT_EQ(entry.Read(), program);
}

// The running program's own file is never deleted, whatever name leads to it (here: the test
// program itself, by its path and through a link); the rest of the step runs as usual.
TEST_F(AutorunTest, DelNeverDeletesTheRunningProgramsFile) {
  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::string link = dir.path() + "/link-to-self";
  std::filesystem::create_symlink(self, link);
  for (const std::string& name : {self, link}) {
    WriteSetting(hive, u"path", Utf8ToUtf16(name) + u",-1");
    DeleteMarkedProgram(hive, entry, program);
    EXPECT_TRUE(std::filesystem::exists(self)) << name;
    EXPECT_EQ(ReadSetting(hive, u"path"), u"") << name;
    EXPECT_EQ(entry.Read(), program) << name;
    // For the link this also shows that the link itself was left in place, since a name that leads
    // nowhere gives false.
    EXPECT_TRUE(IsRunningProgramFile(Utf8ToUtf16(name))) << name;
  }
  std::string copy = dir.path() + "/copy";
  std::filesystem::copy_file(self, copy);
  // Equal content is not enough: the copy is another file, so it does not count as the running
  // one.
  EXPECT_FALSE(IsRunningProgramFile(Utf8ToUtf16(copy)));
  EXPECT_FALSE(IsRunningProgramFile(u"/nowhere/orvdesk"));
}

// The system's link to a running file whose name is gone ends in " (deleted)": the program's
// path is the installed one, where the package manager put the new file.
TEST(InstalledPathTest, DropsTheDeletedMarkOnlyWhenNoFileHasTheWholeName) {
  test::TempDir dir;
  std::string odd = dir.path() + "/orvdesk (deleted)";
  std::ofstream(odd) << "x";
  EXPECT_EQ(InstalledPath("/usr/bin/orvdesk (deleted)"), "/usr/bin/orvdesk");
  EXPECT_EQ(InstalledPath("/usr/bin/orvdesk"), "/usr/bin/orvdesk");
  EXPECT_EQ(InstalledPath(odd), odd);
  // Only one mark is dropped: "orvdesk (deleted) (deleted)" becomes "orvdesk (deleted)", which is
  // the real name of the file made above.
  EXPECT_EQ(InstalledPath(odd + " (deleted)"), odd);
}

TEST_F(AutorunTest, DelTakesOldOverAndABadFlagFailsAfterTheDeletion) {
  std::string other = dir.path() + "/other-orvdesk";
  std::ofstream(other) << "x";
  entry.Write(Utf8ToUtf16(other));
  WriteSetting(hive, u"old", u"True");
  // No "path" is recorded here, so with "old" true the file to delete comes from the autostart
  // entry, which then names the running program.
  DeleteMarkedProgram(hive, entry, program);
  EXPECT_FALSE(std::filesystem::exists(other));
  EXPECT_EQ(ReadSetting(hive, u"old"), u"");
  EXPECT_EQ(entry.Read(), program);

  WriteSetting(hive, u"path", u"/nowhere/orvdesk,maybe");
  EXPECT_THROW(DeleteMarkedProgram(hive, entry, program), AutomationError);
  // The setting is cleared before the bad flag throws, so a second run would not meet the same
  // value again.
  EXPECT_EQ(ReadSetting(hive, u"path"), u"");
  EXPECT_EQ(entry.Read(), program);  // unchanged
}

}  // namespace
}  // namespace orv
