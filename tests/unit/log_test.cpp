// The log file: where it lives, its rights, its levels, its bound with one old file, and lines
// of several threads that stay whole.
#include "platform/log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "test_doubles.h"

namespace orv {
namespace {

using test::ScopedEnv;
using test::TempDir;

// Writes through the real log functions and reads the files back to check their place, rights,
// levels, size bound and line integrity. The open file and the level are shared by the whole
// process, so the fixture points XDG_STATE_HOME at a temporary folder and its destructor puts both
// back. Tests read the file while it is still open, so a line must have reached it by the time Log
// returns.
std::vector<std::string> Lines(const std::string& path) {
  std::vector<std::string> out;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Uses lstat, so a link would show its own mode and not its target's. The mask drops the file type
// and keeps the permission bits.
unsigned Mode(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// A log file in a temporary XDG_STATE_HOME for one test; standard error only again afterwards.
class LogTest : public ::testing::Test {
 protected:
  LogTest() : state_("XDG_STATE_HOME", dir_.path().c_str()) {}
  ~LogTest() override {
    // Runs before the members are destroyed, so the log lets go of its file while the folder still
    // exists. The level is reset because a test may leave it at debug for the next one.
    CloseLogFile();
    SetLogLevel(LogLevel::kInfo);
  }
  std::string Folder() const { return dir_.path() + "/OrvDesk"; }
  std::string File() const { return Folder() + "/orvdesk.log"; }

  // Must stay before state_, whose constructor takes this folder's path.
  TempDir dir_;
  ScopedEnv state_;
};

TEST_F(LogTest, LivesInTheStateFolderReadableByTheUserAlone) {
  ASSERT_EQ(DefaultLogFolder(), Folder());
  ASSERT_TRUE(OpenLogFile(DefaultLogFolder()));
  Log(LogLevel::kInfo, "first");
  EXPECT_EQ(Mode(Folder()), 0700u);
  EXPECT_EQ(Mode(File()), 0600u);
  // A folder and a file left open to others by someone before are closed to them.
  CloseLogFile();
  chmod(Folder().c_str(), 0755);
  chmod(File().c_str(), 0644);
  ASSERT_TRUE(OpenLogFile(DefaultLogFolder()));
  Log(LogLevel::kInfo, "second");
  EXPECT_EQ(Mode(Folder()), 0700u);
  EXPECT_EQ(Mode(File()), 0600u);
  // Two lines, because opening an existing file again appends to it.
  EXPECT_EQ(Lines(File()).size(), 2u);
}

TEST_F(LogTest, NeverWritesThroughALink) {
  std::filesystem::create_directories(Folder());
  std::string elsewhere = dir_.path() + "/elsewhere";
  std::ofstream(elsewhere) << "";
  std::filesystem::create_symlink(elsewhere, File());
  // The open itself must fail; the error logged next then leaves the link's target at zero bytes.
  EXPECT_FALSE(OpenLogFile(Folder()));
  Log(LogLevel::kError, "to standard error only");
  EXPECT_EQ(std::filesystem::file_size(elsewhere), 0u);
}

TEST_F(LogTest, EachLineHasItsTimeLevelAndOneLineOfText) {
  ASSERT_TRUE(OpenLogFile(Folder()));
  Log(LogLevel::kWarning, "a page's text\nwith a forged line");
  std::vector<std::string> lines = Lines(File());
  ASSERT_EQ(lines.size(), 1u);
  // The line break in the message has become a space, so text from a page cannot start a line that
  // looks like an entry of its own. The number in brackets is the process id.
  const std::regex shape(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d{4} \[(\d+)\] warning: )"
                         R"(a page's text with a forged line)");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(lines[0], m, shape)) << lines[0];
  EXPECT_EQ(m[1], std::to_string(getpid()));
}

TEST_F(LogTest, LevelsKeepTheirOwnAndTheLessDetailedLines) {
  const std::vector<std::pair<LogLevel, std::set<std::string>>> cases = {
      {LogLevel::kError, {"error"}},
      {LogLevel::kWarning, {"error", "warning"}},
      {LogLevel::kInfo, {"error", "warning", "info"}},
      {LogLevel::kDebug, {"error", "warning", "info", "debug"}},
  };
  for (const auto& [level, kept] : cases) {
    // A folder for each level keeps the lines of earlier rounds out of the count. Opening the next
    // file needs no close in between.
    std::string folder = Folder() + std::to_string(static_cast<int>(level));
    ASSERT_TRUE(OpenLogFile(folder));
    SetLogLevel(level);
    EXPECT_EQ(CurrentLogLevel(), level);
    for (const char* name : {"error", "warning", "info", "debug"}) {
      Log(*LogLevelByName(name), name);
    }
    std::set<std::string> seen;
    for (const std::string& line : Lines(folder + "/orvdesk.log")) {
      // The message is the level's own name, so the text after the last space tells which call
      // produced the line: "warning: warning" gives "warning".
      seen.insert(line.substr(line.rfind(' ') + 1));
    }
    EXPECT_EQ(seen, kept) << static_cast<int>(level);
  }
  EXPECT_EQ(LogLevelByName("verbose"), std::nullopt);
  EXPECT_EQ(LogLevelByName(""), std::nullopt);
}

TEST_F(LogTest, AFullFileBecomesTheOneOldFileAndANewOneBegins) {
  constexpr size_t kBound = 2000;
  ASSERT_TRUE(OpenLogFile(Folder(), kBound));
  // Lines of about 80 bytes: the bound is passed several times over.
  for (int i = 0; i < 200; ++i) {
    Log(LogLevel::kInfo, "line " + std::to_string(i) + std::string(40, '.'));
    // Checked after every line: the change of files has to come before the line that would pass
    // the bound, not after it.
    ASSERT_LE(std::filesystem::file_size(File()), kBound) << i;
  }
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(Folder())) {
    names.insert(entry.path().filename().string());
    EXPECT_LE(entry.file_size(), kBound);
  }
  EXPECT_EQ(names, (std::set<std::string>{"orvdesk.log", "orvdesk.log.1"}));
  EXPECT_EQ(Mode(File() + ".1"), 0600u);
  // The old file holds the lines just before the new file's, without a gap.
  auto number = [](const std::string& line) {
    size_t at = line.find("line ") + 5;
    return std::stoi(line.substr(at, line.find('.', at) - at));
  };
  std::vector<std::string> old_lines = Lines(File() + ".1");
  std::vector<std::string> new_lines = Lines(File());
  ASSERT_FALSE(old_lines.empty());
  ASSERT_FALSE(new_lines.empty());
  EXPECT_EQ(number(new_lines.back()), 199);
  EXPECT_EQ(number(old_lines.back()) + 1, number(new_lines.front()));
  // At about 80 bytes a line, more than 1000 bytes means at least 13 lines, so a file is not put
  // aside while it is still mostly empty.
  EXPECT_GT(old_lines.size() * 80, kBound / 2);
}

TEST_F(LogTest, LinesOfManyThreadsStayWholeThroughTheRotations) {
  constexpr int kThreads = 4;
  constexpr int kLines = 400;
  // Large enough for everything: every line must be there exactly once.
  ASSERT_TRUE(OpenLogFile(Folder(), size_t{1} << 22));
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kLines; ++i) {
        Log(LogLevel::kInfo, "thread " + std::to_string(t) + " line " + std::to_string(i));
      }
    });
  }
  for (std::thread& t : threads) t.join();
  // A thread not seen before starts at 0, and each line must carry its thread's next number.
  // Together with the total of 1600 this rules out lost, doubled and reordered lines; the order
  // between threads is left open.
  std::map<int, int> next;  // each thread's lines in its own order
  const std::regex shape(R"(.* info: thread (\d+) line (\d+))");
  std::vector<std::string> lines = Lines(File());
  ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kLines));
  for (const std::string& line : lines) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, shape)) << line;
    int t = std::stoi(m[1]);
    EXPECT_EQ(std::stoi(m[2]), next[t]++);
  }

  // With a small bound the threads rotate while others write: whole lines in both files.
  CloseLogFile();
  std::string small = Folder() + "-small";
  ASSERT_TRUE(OpenLogFile(small, 4096));
  // The threads are joined by now, which clear needs: destroying a std::thread that is still
  // joinable ends the process.
  threads.clear();
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kLines; ++i)
        Log(LogLevel::kInfo, "thread " + std::to_string(t) + " line " + std::to_string(i));
    });
  }
  for (std::thread& t : threads) t.join();
  // Only the shape of the lines is checked here, not their number, since each change of files
  // discards the previous old file.
  for (const char* name : {"/orvdesk.log", "/orvdesk.log.1"}) {
    EXPECT_LE(std::filesystem::file_size(small + name), 4096u);
    for (const std::string& line : Lines(small + name)) {
      EXPECT_TRUE(std::regex_match(line, shape)) << line;
    }
  }
}

}  // namespace
}  // namespace orv
