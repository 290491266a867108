// The settings store under writers that are killed (SIGKILL) at random moments, hundreds of
// times, while another process keeps reading: a value whose write was reported done is there
// and intact afterwards, no reader ever sees a value half written, and the file never counts
// as damaged.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/linux/system/sqlite_hive.h"
#include "shared/utf16.h"
#include "services/integers.h"
#include "services/settings_store.h"
#include "test_doubles.h"

namespace orv {
namespace {

namespace fs = std::filesystem;

// Each writer numbers its values from its own block, so a number names one value for good.
constexpr int kBlock = 100000;

// The number of writers killed: 200, or ORV_SETTINGS_CRASH_ROUNDS for a longer run by hand
// (the numbering leaves room for about 20,000).
int Rounds() {
  const char* text = getenv("ORV_SETTINGS_CRASH_ROUNDS");
  int n = text != nullptr ? atoi(text) : 0;
  return n > 0 && n <= INT32_MAX / kBlock - 1 ? n : 200;
}
// A writer is killed after it reported 0 to kMaxReports values done (0: while it opens the
// store or writes its first value), a random moment up to kMaxDelayUs later. Counting reports
// rather than time keeps the kills among the writes however slow the machine is.
constexpr int kMaxReports = 3;
constexpr int kMaxDelayUs = 8000;

std::u16string NameOf(int n) {
  return u"v" + IntToText(n);
}

// Several pages' worth for some values, so a write spans pages of the file and the log.
std::u16string ValueOf(int n) {
  std::u16string v = u"value " + IntToText(n) + u" ";
  v.append(static_cast<size_t>(100 + (int64_t{n} * 37) % 3000),
           static_cast<char16_t>(u'a' + n % 26));
  return v;
}

// "last" holds the number of the latest value written and that value again.
std::u16string LastOf(int n) {
  return IntToText(n) + u":" + ValueOf(n);
}

// The number in a "last" text when the rest of it is what that number writes; -1 otherwise.
int NumberInLast(const std::u16string& text) {
  size_t colon = text.find(u':');
  if (colon == std::u16string::npos) return -1;
  std::optional<int32_t> n = ReadIntStrict(text.substr(0, colon));
  return n && *n >= 0 && text == LastOf(*n) ? *n : -1;
}

// Writes values numbered from `first` on until it is killed; after each one whose write (and
// the rewrite of "last") returned true it reports "ok <n>" on `out`. It never returns into the
// test, not even by an exception.
[[noreturn]] void Writer(const std::string& file, int first, int out) {
  try {
    auto hive = SqliteHive::Open(file);
    if (!hive) _exit(3);
    for (int n = first;; ++n) {
      if (!WriteSetting(*hive, NameOf(n), ValueOf(n))) _exit(4);
      if (!WriteSetting(*hive, u"last", LastOf(n))) _exit(5);
      dprintf(out, "ok %d\n", n);
    }
  } catch (const std::exception& e) {
    fprintf(stderr, "writer: %s\n", e.what());
    _exit(6);
  }
}

// Reads "last" and the value it names over and over until a byte arrives on `stop`. Exits with
// 0 when every read was whole, 1 after the first that was not (said on stderr).
[[noreturn]] void Reader(const std::string& file, int stop) {
  auto hive = SqliteHive::Open(file);
  if (!hive) _exit(3);
  long reads = 0;
  int seen = -1;
  for (;;) {
    pollfd p{stop, POLLIN, 0};
    if (poll(&p, 1, 0) > 0) break;
    try {
      std::u16string last = ReadSetting(*hive, u"last");
      if (last.empty() && seen < 0) continue;  // nothing written yet
      int n = NumberInLast(last);
      if (n < 0) {
        fprintf(stderr, "reader: \"last\" is not a whole value (%zu units)\n", last.size());
        _exit(1);
      }
      // Writers follow each other with ever higher numbers.
      if (n < seen) {
        fprintf(stderr, "reader: \"last\" went back from %d to %d\n", seen, n);
        _exit(1);
      }
      seen = n;
      // "last" is written after the value it names.
      if (ReadSetting(*hive, NameOf(n)) != ValueOf(n)) {
        fprintf(stderr, "reader: value %d is missing or altered\n", n);
        _exit(1);
      }
      ++reads;
    } catch (const std::exception& e) {
      fprintf(stderr, "reader: %s\n", e.what());
      _exit(1);
    }
  }
  fprintf(stderr, "reader: %ld whole reads\n", reads);
  _exit(reads > 0 ? 0 : 2);
}

// Reads a writer's reports until `lines` of them have arrived or the writer is gone.
void ReadReports(int in, size_t lines, std::string& said) {
  char buf[4096];
  while (static_cast<size_t>(std::count(said.begin(), said.end(), '\n')) < lines) {
    ssize_t n = read(in, buf, sizeof buf);
    if (n > 0)
      said.append(buf, static_cast<size_t>(n));
    else if (n == 0 || errno != EINTR)
      return;
  }
}

// The reading process; it is stopped and waited for also when the test ends early.
struct ReaderProcess {
  pid_t pid = -1;
  int stop = -1;  // a byte here, or its closing, ends the reader

  bool Start(const std::string& file) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    pid = fork();
    if (pid == 0) Reader(file, fds[0]);
    close(fds[0]);
    stop = fds[1];
    return pid > 0;
  }
  // The reader's wait status.
  int Stop() {
    if (stop >= 0) {
      (void)!write(stop, "x", 1);
      close(stop);
      stop = -1;
    }
    int status = -1;
    if (pid > 0 && waitpid(pid, &status, 0) == pid) pid = -1;
    return status;
  }
  ~ReaderProcess() { Stop(); }
};

// The numbers in the reports. A report cut off by the kill has no line end and does not count.
std::vector<int> ReportedNumbers(const std::string& said) {
  std::vector<int> numbers;
  for (size_t at = 0, end; (end = said.find('\n', at)) != std::string::npos; at = end + 1) {
    int n = 0;
    if (sscanf(said.c_str() + at, "ok %d", &n) == 1) numbers.push_back(n);
  }
  return numbers;
}

std::string IntegrityCheck(const std::string& file) {
  sqlite3* db = nullptr;
  std::string result = "cannot open";
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW) {
      result = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    }
    sqlite3_finalize(stmt);
  }
  sqlite3_close(db);
  return result;
}

TEST(SettingsCrashTest, KilledWritersLoseNothingReportedAndNeverLeaveAPartialValue) {
  test::TempDir dir;
  const std::string file = dir.path() + "/OrvDesk/settings.db";
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  const int rounds = Rounds();

  ReaderProcess reader;
  ASSERT_TRUE(reader.Start(file));

  // For each round: the numbers reported done.
  std::map<int, std::vector<int>> reported;
  int early_deaths = 0;
  for (int round = 0; round < rounds; ++round) {
    int report[2];
    ASSERT_EQ(pipe2(report, O_CLOEXEC), 0);
    const pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
      close(reader.stop);
      Writer(file, round * kBlock, report[1]);
    }
    close(report[1]);
    std::string said;
    ReadReports(report[0], std::uniform_int_distribution<size_t>(0, kMaxReports)(random), said);
    std::this_thread::sleep_for(
        std::chrono::microseconds(std::uniform_int_distribution<int>(0, kMaxDelayUs)(random)));
    kill(writer, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(writer, &status, 0), writer);
    // A writer that ended by itself found the store unusable or a write refused.
    if (!WIFSIGNALED(status)) {
      ++early_deaths;
      ADD_FAILURE() << "writer of round " << round << " exited with " << WEXITSTATUS(status);
    }
    ReadReports(report[0], SIZE_MAX, said);
    reported[round] = ReportedNumbers(said);
    close(report[0]);
  }

  const int status = reader.Stop();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "the reader saw a partial value or could not read (see its message above)";
  ASSERT_EQ(early_deaths, 0);

  // Nothing was taken for damage, and the file is sound.
  for (const auto& entry : fs::directory_iterator(dir.path() + "/OrvDesk")) {
    EXPECT_EQ(entry.path().filename().string().find(".damaged"), std::string::npos) << entry.path();
  }
  EXPECT_EQ(IntegrityCheck(file), "ok");

  auto hive = SqliteHive::Open(file);
  ASSERT_NE(hive, nullptr);
  int done = 0;
  int latest = -1;
  for (const auto& [round, numbers] : reported) {
    for (int n : numbers) {
      ASSERT_EQ(ReadSetting(*hive, NameOf(n)), ValueOf(n)) << "reported value " << n;
      latest = std::max(latest, n);
      ++done;
    }
    // The write that was under way when the writer died either landed whole or not at all.
    const int next = numbers.empty() ? round * kBlock : numbers.back() + 1;
    if (hive->ValueExists(kSettingsKey, NameOf(next))) {
      EXPECT_EQ(ReadSetting(*hive, NameOf(next)), ValueOf(next)) << "unreported value " << next;
    }
  }
  // Enough writes were reported done for the test to mean something.
  EXPECT_GT(done, rounds / 2);
  const int last = NumberInLast(ReadSetting(*hive, u"last"));
  EXPECT_GE(last, latest) << "\"last\" is older than a write reported done";
  printf("%d writers killed, %d writes reported done before the kills\n", rounds, done);
}

}  // namespace
}  // namespace orv
