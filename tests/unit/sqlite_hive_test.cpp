/*
 * Tests the settings store that keeps a tree of keys with named values in an SQLite file. The
 * first group works on one open store and covers key paths, case folding, exact data, and sharing
 * between objects and threads. The second forks processes that open the same file at the same
 * moment, to check that no write is lost and that damage is handled once. The last group looks at
 * the file itself: its permissions, reopening, setting a damaged file aside, and the default path.
 * Each store lives in a temporary folder of its test and must be closed before that folder goes.
 */
#include "platform/linux/system/sqlite_hive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "shared/utf16.h"
#include "test_doubles.h"

namespace orv {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using ::testing::HasSubstr;

// Makes a folder of its own and removes it with everything in it at the end. If it cannot be made,
// path() stays empty, so tests check for that before building file names from it.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "orv-hive-XXXXXX").string();
    // mkdtemp replaces the X characters inside the string itself, so afterwards the pattern holds
    // the real name.
    if (mkdtemp(pattern.data())) path_ = pattern;
  }
  ~TempDir() {
    // With an error code remove_all reports failure instead of throwing, which a destructor must
    // not do.
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A file that cannot be opened gives an empty string, not an error.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Gives the permission bits together with the set-id and sticky bits, or -1 if the file cannot be
// examined, which matches no expected mode.
int ModeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

// The files in `dir` whose names start with `prefix`.
std::vector<std::string> FilesStartingWith(const std::string& dir, const std::string& prefix) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().filename().string().rfind(prefix, 0) == 0) {
      found.push_back(entry.path().string());
    }
  }
  // A directory is listed in no particular order, so the names are sorted for a stable result.
  std::sort(found.begin(), found.end());
  return found;
}

HiveValue Text(std::u16string data) {
  return HiveValue{HiveValueType::kString, std::move(data)};
}

// Sends what the code under test writes to stderr into a string.
class StderrCapture {
 public:
  // Points descriptor 2 itself at the file, so output from forked children, which inherit the
  // descriptor, is caught too.
  explicit StderrCapture(const std::string& file) : file_(file) {
    // Anything still buffered belongs to the old stderr and has to go there before the switch.
    fflush(stderr);
    // Keeps a second descriptor for the old stderr, the only way back to it after dup2.
    saved_ = dup(STDERR_FILENO);
    int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    dup2(fd, STDERR_FILENO);
    close(fd);
  }
  // Restores stderr also when a failed assertion leaves the test early.
  ~StderrCapture() { Finish(); }
  std::string Finish() {
    // The first call switches back; later ones, such as the one from the destructor, only read the
    // file again.
    if (saved_ >= 0) {
      fflush(stderr);
      dup2(saved_, STDERR_FILENO);
      close(saved_);
      saved_ = -1;
    }
    return ReadFile(file_);
  }

 private:
  std::string file_;
  // -1 means there is nothing to restore.
  int saved_ = -1;
};

// ----- Keys and values on an open store -----

class SqliteHiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    // The OrvDesk folder does not exist yet, so Open has to create it as well as the file.
    file_ = dir_.path() + "/OrvDesk/settings.db";
    hive_ = SqliteHive::Open(file_);
    ASSERT_NE(hive_, nullptr);
  }

  TempDir dir_;
  std::string file_;
  // Declared after dir_ and so destroyed before it: the store is closed before its folder is
  // removed.
  std::unique_ptr<SqliteHive> hive_;
};

TEST_F(SqliteHiveTest, CreateKeyMakesEveryLevelAndDeleteKeyTreeRemovesEverythingBelow) {
  ASSERT_TRUE(hive_->CreateKey(u"Software\\OrvDesk\\Panels"));
  EXPECT_TRUE(hive_->KeyExists(u"Software"));
  EXPECT_TRUE(hive_->KeyExists(u"Software\\OrvDesk"));
  EXPECT_TRUE(hive_->KeyExists(u"Software\\OrvDesk\\Panels"));
  EXPECT_FALSE(hive_->KeyExists(u"Software\\Other"));
  // A key is found by its full path from the root, not by its last part alone.
  EXPECT_FALSE(hive_->KeyExists(u"OrvDesk"));
  EXPECT_TRUE(hive_->CreateKey(u"Software\\OrvDesk"));  // existing: still true

  // One value on each level, to show that deleting the middle key takes its own values and those
  // below it but leaves the parent's.
  ASSERT_TRUE(hive_->SetValue(u"Software", u"Top", Text(u"kept")));
  ASSERT_TRUE(hive_->SetValue(u"Software\\OrvDesk", u"Mid", Text(u"gone")));
  ASSERT_TRUE(hive_->SetValue(u"Software\\OrvDesk\\Panels", u"Low", Text(u"gone")));

  EXPECT_TRUE(hive_->DeleteKeyTree(u"Software\\OrvDesk"));
  EXPECT_TRUE(hive_->KeyExists(u"Software"));
  EXPECT_FALSE(hive_->KeyExists(u"Software\\OrvDesk"));
  EXPECT_FALSE(hive_->KeyExists(u"Software\\OrvDesk\\Panels"));
  EXPECT_TRUE(hive_->ValueExists(u"Software", u"Top"));
  EXPECT_FALSE(hive_->DeleteKeyTree(u"Software\\OrvDesk"));  // no such key any more

  // Keys made again under the same names start empty.
  ASSERT_TRUE(hive_->CreateKey(u"Software\\OrvDesk\\Panels"));
  // Values left behind by the deletion would show up again here, as the keys have the same names
  // as before.
  EXPECT_FALSE(hive_->ValueExists(u"Software\\OrvDesk", u"Mid"));
  EXPECT_FALSE(hive_->ValueExists(u"Software\\OrvDesk\\Panels", u"Low"));
}

TEST_F(SqliteHiveTest, DeleteKeyTreeSparesKeysThatOnlyShareTheStartOfTheName) {
  // "]" and "[" sit right after and before "\" in byte order.
  const std::u16string neighbours[] = {u"A\\Orv",   u"A\\OrvDesk", u"A\\Orv]",   u"A\\Orv[",
                                       u"A\\Orv x", u"A\\Orv]\\x", u"A\\Or\\Orv"};
  for (const auto& key : neighbours) ASSERT_TRUE(hive_->CreateKey(key));
  ASSERT_TRUE(hive_->CreateKey(u"A\\Orv\\Sub\\Deeper"));
  ASSERT_TRUE(hive_->SetValue(u"A\\OrvDesk", u"v", Text(u"x")));

  // Asked for in lower case, so the search for keys below it has to ignore case as well.
  ASSERT_TRUE(hive_->DeleteKeyTree(u"a\\orv"));

  EXPECT_FALSE(hive_->KeyExists(u"A\\Orv"));
  EXPECT_FALSE(hive_->KeyExists(u"A\\Orv\\Sub"));
  EXPECT_FALSE(hive_->KeyExists(u"A\\Orv\\Sub\\Deeper"));
  for (const auto& key : neighbours) {
    // The first entry is the deleted key itself; it is in the list only to be created with the
    // others.
    if (key == u"A\\Orv") continue;
    EXPECT_TRUE(hive_->KeyExists(key)) << Utf16ToUtf8(key);
  }
  EXPECT_TRUE(hive_->ValueExists(u"A\\OrvDesk", u"v"));
}

TEST_F(SqliteHiveTest, MalformedKeyPathsNameNothing) {
  // A separator at the start, at the end or doubled, a lone separator, and a NUL inside a name.
  // The s suffix keeps the text after the NUL, where a plain literal would be cut.
  const std::u16string bad[] = {u"\\Software", u"Software\\", u"Software\\\\OrvDesk", u"\\",
                                u"Soft\0ware"s};
  // A valid key close to the bad paths: if stray separators were simply dropped, the calls below
  // would find it and succeed.
  ASSERT_TRUE(hive_->CreateKey(u"Software\\OrvDesk"));
  for (const auto& key : bad) {
    SCOPED_TRACE(Utf16ToUtf8(key));
    EXPECT_FALSE(hive_->CreateKey(key));
    EXPECT_FALSE(hive_->KeyExists(key));
    EXPECT_FALSE(hive_->DeleteKeyTree(key));
    EXPECT_FALSE(hive_->SetValue(key, u"v", Text(u"x")));
    EXPECT_FALSE(hive_->GetValue(key, u"v").has_value());
  }
  EXPECT_TRUE(hive_->KeyExists(u"Software\\OrvDesk"));
  // A value name with a NUL unit is refused too.
  EXPECT_FALSE(hive_->SetValue(u"Software", u"a\0b"s, Text(u"x")));
  // The name must not be cut at the NUL and stored as "a".
  EXPECT_FALSE(hive_->ValueExists(u"Software", u"a"));
}

// The empty path names the root. It can hold values without being created, and a refused deletion
// leaves those values in place.
TEST_F(SqliteHiveTest, TheRootAlwaysExistsAndCannotBeDeleted) {
  EXPECT_TRUE(hive_->KeyExists(u""));
  EXPECT_TRUE(hive_->CreateKey(u""));
  ASSERT_TRUE(hive_->SetValue(u"", u"AtRoot", Text(u"r")));
  EXPECT_EQ(hive_->GetValue(u"", u"atroot")->data, u"r");
  EXPECT_FALSE(hive_->DeleteKeyTree(u""));
  EXPECT_TRUE(hive_->ValueExists(u"", u"AtRoot"));
}

TEST_F(SqliteHiveTest, SetValueReplacesAndGetValueReturnsTypeAndData) {
  ASSERT_TRUE(hive_->CreateKey(u"K"));
  EXPECT_FALSE(hive_->GetValue(u"K", u"V").has_value());
  EXPECT_FALSE(hive_->ValueExists(u"K", u"V"));

  ASSERT_TRUE(hive_->SetValue(u"K", u"V", Text(u"first")));
  auto value = hive_->GetValue(u"K", u"V");
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(value->type, HiveValueType::kString);
  EXPECT_EQ(value->data, u"first");

  // Replacing changes the type along with the data. The data here is four units, 0x2A and three
  // zeros, and the s suffix keeps the zeros.
  ASSERT_TRUE(hive_->SetValue(u"K", u"V", HiveValue{HiveValueType::kDword, u"\x2A\0\0\0"s}));
  value = hive_->GetValue(u"K", u"V");
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(value->type, HiveValueType::kDword);
  EXPECT_EQ(value->data, u"\x2A\0\0\0"s);

  // A missing key and a missing value look the same to the reader: no result.
  EXPECT_FALSE(hive_->GetValue(u"Missing", u"V").has_value());
  EXPECT_FALSE(hive_->GetValue(u"K", u"Other").has_value());
}

// Writing does not create the key on the way, and the value does not end up on the existing parent
// either.
TEST_F(SqliteHiveTest, SetValueOnAMissingKeyFailsAndCreatesNothing) {
  ASSERT_TRUE(hive_->CreateKey(u"Software"));
  EXPECT_FALSE(hive_->SetValue(u"Software\\Missing", u"V", Text(u"x")));
  EXPECT_FALSE(hive_->KeyExists(u"Software\\Missing"));
  EXPECT_FALSE(hive_->ValueExists(u"Software\\Missing", u"V"));
  EXPECT_FALSE(hive_->ValueExists(u"Software", u"V"));
}

TEST_F(SqliteHiveTest, DeleteValueReportsWhetherThereWasOne) {
  ASSERT_TRUE(hive_->CreateKey(u"K"));
  ASSERT_TRUE(hive_->SetValue(u"K", u"V", Text(u"x")));
  ASSERT_TRUE(hive_->SetValue(u"K", u"W", Text(u"y")));

  EXPECT_TRUE(hive_->DeleteValue(u"K", u"V"));
  EXPECT_FALSE(hive_->ValueExists(u"K", u"V"));
  // False both for a value that is already gone and for a key that never existed.
  EXPECT_FALSE(hive_->DeleteValue(u"K", u"V"));
  EXPECT_FALSE(hive_->DeleteValue(u"Missing", u"V"));
  // Removing a value leaves the key and its other values alone.
  EXPECT_TRUE(hive_->KeyExists(u"K"));
  EXPECT_EQ(hive_->GetValue(u"K", u"W")->data, u"y");
}

TEST_F(SqliteHiveTest, KeyPathsAndValueNamesIgnoreCase) {
  struct Case {
    std::u16string written;
    std::u16string asked;
    bool same;
  };
  // Folding reaches beyond ASCII and beyond the basic plane, but accents and trailing blanks still
  // count. A lone surrogate is kept as a unit of its own: the letters around it fold, while \xD800
  // and \xDC00 remain different names.
  const Case cases[] = {
      {u"Theme", u"THEME", true},
      {u"ÄBC", u"äbc", true},
      {u"ΣΑΣ", u"σας", true},  // final sigma folds like sigma
      {u"Привет", u"ПРИВЕТ", true},
      {u"𐐀x", u"𐐨X", true},  // Deseret, a cased script outside the basic plane
      {u"a\xD800z"s, u"A\xD800Z"s, true},
      {u"a", u"á", false},
      {u"\xD800"s, u"\xDC00"s, false},
      {u"Theme", u"Theme ", false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.written) + " / " + Utf16ToUtf8(c.asked));
    // Each case gets its own parent key, Case0, Case1 and so on, so that names from one case
    // cannot match those of another. Creating the child creates the parent too, which then holds
    // the values.
    const std::u16string parent = u"Case" + IntToText(n++);
    ASSERT_TRUE(hive_->CreateKey(parent + u"\\" + c.written));
    // Both spellings have to agree for key paths and, further down, for value names, as either
    // could fold in its own way.
    EXPECT_EQ(hive_->KeyExists(parent + u"\\" + c.asked), c.same);

    ASSERT_TRUE(hive_->SetValue(parent, c.written, Text(u"one")));
    EXPECT_EQ(hive_->ValueExists(parent, c.asked), c.same);
    ASSERT_TRUE(hive_->SetValue(parent, c.asked, Text(u"two")));
    // The same value was replaced, or a second value was made beside it.
    EXPECT_EQ(hive_->GetValue(parent, c.written)->data, c.same ? u"two" : u"one");
    // If the names are the same this removes the only value; otherwise it removes the second one
    // and the first must still be there.
    EXPECT_TRUE(hive_->DeleteValue(parent, c.asked));
    EXPECT_EQ(hive_->ValueExists(parent, c.written), !c.same);

    // Deleting under the other spelling succeeds only if it names the same key.
    EXPECT_EQ(hive_->DeleteKeyTree(parent + u"\\" + c.asked), c.same);
    EXPECT_EQ(hive_->KeyExists(parent + u"\\" + c.written), !c.same);
  }
}

TEST_F(SqliteHiveTest, DataIsKeptUnitForUnit) {
  std::u16string all_bytes;
  // Every byte value from 0 to 255, one to a unit, as binary data.
  for (int b = 0; b < 256; ++b) all_bytes.push_back(static_cast<char16_t>(b));
  std::u16string long_text;
  // 7919 is odd, so its multiples modulo 65536 pass through every 16-bit value within the first
  // 65536 steps, NUL and all surrogates included. At i = 9, for example, 71271 gives 5735. The
  // largest product, about 792 million, still fits an int.
  for (int i = 0; i < 100000; ++i) long_text.push_back(static_cast<char16_t>((i * 7919) & 0xFFFF));

  // Text that a conversion to UTF-8 or a NUL-terminated string would change: embedded and trailing
  // NULs, surrogates without a partner or in the wrong order, and noncharacters.
  const HiveValue values[] = {
      Text(u""),
      Text(u"plain"),
      Text(u"a\0b\0"s),
      Text(u"\0\0\0"s),
      Text(u"lone high \xD800 here"s),
      Text(u"lone low \xDC00"s),
      Text(u"\xDC00\xD800 reversed pair"s),
      Text(u"pair 😀 and \xFFFE\xFFFF"s),
      Text(long_text),
      HiveValue{HiveValueType::kBinary, all_bytes},
      HiveValue{HiveValueType::kExpandString, u"%HOME%\\x"},
  };
  ASSERT_TRUE(hive_->CreateKey(u"Data"));
  for (size_t i = 0; i < std::size(values); ++i) {
    ASSERT_TRUE(hive_->SetValue(u"Data", u"v" + IntToText(i), values[i])) << i;
  }
  // Read back through a new connection, so the data comes from the file.
  hive_.reset();
  auto reopened = SqliteHive::Open(file_);
  ASSERT_NE(reopened, nullptr);
  for (size_t i = 0; i < std::size(values); ++i) {
    auto value = reopened->GetValue(u"Data", u"v" + IntToText(i));
    ASSERT_TRUE(value.has_value()) << i;
    EXPECT_EQ(value->type, values[i].type) << i;
    // Compared inside EXPECT_TRUE so that a mismatch does not print 100000 units.
    EXPECT_TRUE(value->data == values[i].data) << i;
  }
}

// Each change is made through one object and read through the other at once, in both directions.
// An object that remembered earlier answers would fail here.
TEST_F(SqliteHiveTest, TwoObjectsOnOneFileSeeEachOthersWrites) {
  auto other = SqliteHive::Open(file_);
  ASSERT_NE(other, nullptr);

  ASSERT_TRUE(hive_->CreateKey(u"Software\\OrvDesk"));
  EXPECT_TRUE(other->KeyExists(u"software\\orvdesk"));
  ASSERT_TRUE(other->SetValue(u"Software\\OrvDesk", u"V", Text(u"from other")));
  EXPECT_EQ(hive_->GetValue(u"Software\\OrvDesk", u"V")->data, u"from other");
  ASSERT_TRUE(hive_->SetValue(u"Software\\OrvDesk", u"V", Text(u"from first")));
  EXPECT_EQ(other->GetValue(u"Software\\OrvDesk", u"V")->data, u"from first");
  ASSERT_TRUE(hive_->DeleteValue(u"Software\\OrvDesk", u"V"));
  EXPECT_FALSE(other->ValueExists(u"Software\\OrvDesk", u"V"));
  ASSERT_TRUE(other->DeleteKeyTree(u"Software"));
  EXPECT_FALSE(hive_->KeyExists(u"Software"));
}

TEST_F(SqliteHiveTest, ThreadsMayShareOneObject) {
  constexpr int kThreads = 4;
  constexpr int kValues = 25;
  ASSERT_TRUE(hive_->CreateKey(u"Threads"));
  // Each thread counts only in its own slot, so the counters need no lock.
  std::vector<int> failures(kThreads, 0);
  {
    // A jthread joins when it is destroyed, so the end of this block waits for all threads before
    // the counts are read.
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([this, t, &failures] {
        for (int i = 0; i < kValues; ++i) {
          std::u16string name = u"t" + IntToText(t) + u"-" + IntToText(i);
          if (!hive_->SetValue(u"Threads", name, Text(name + u"!"))) ++failures[t];
          // Reads its own write back at once, while the other threads use the same object.
          auto back = hive_->GetValue(u"Threads", name);
          if (!back || back->data != name + u"!") ++failures[t];
        }
      });
    }
  }
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
}

// ----- Several processes on one file -----

// Runs `body(child_number)` in `count` forked processes that start together, and gives each
// one's exit code (-1 when it did not exit normally). The body returns the exit code.
template <typename Body>
std::vector<int> RunInChildren(int count, Body body) {
  std::vector<int> codes;
  int start[2];
  // Without a pipe the result is empty, which no caller's expected list of zeros matches.
  if (pipe(start) != 0) return codes;
  std::vector<pid_t> children;
  for (int c = 0; c < count; ++c) {
    pid_t pid = fork();
    if (pid == 0) {
      // Each child has to close its copy of the writing end. As long as one copy is open anywhere,
      // no reader sees the end of the file and all would wait forever.
      close(start[1]);
      char go;
      if (read(start[0], &go, 1) < 0) _exit(100);  // end of file is the signal to go
      // _exit ends the child without running the test program's exit handlers or flushing buffers
      // copied from the parent.
      _exit(body(c));
    }
    // A failed fork adds no child, so the result is shorter than count and the comparison in the
    // test fails.
    if (pid > 0) children.push_back(pid);
  }
  close(start[0]);
  // Closing the last writing end releases all waiting children together, which makes them compete
  // for the file.
  close(start[1]);
  for (pid_t pid : children) {
    int status = 0;
    bool exited = waitpid(pid, &status, 0) == pid && WIFEXITED(status);
    // An exit status carries only 8 bits. The bodies used here stay well below that, so a count of
    // failures cannot wrap round to 0.
    codes.push_back(exited ? WEXITSTATUS(status) : -1);
  }
  return codes;
}

TEST(SqliteHiveProcessTest, ConcurrentWritersFromSeveralProcessesAllLand) {
  constexpr int kChildren = 4;
  constexpr int kValuesEach = 40;
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string file = dir.path() + "/settings.db";
  auto value_of = [](int child, int i) {
    // A lone surrogate, a NUL and a non-ASCII letter in each value show that the data also stays
    // exact under competing writes.
    return u"child " + IntToText(child) + u" value " + IntToText(i) + u" \xD800\0 ü"s;
  };

  auto codes = RunInChildren(kChildren, [&](int c) {
    // Each child opens the store after the fork, since an SQLite connection must not be carried
    // into a child process.
    auto hive = SqliteHive::Open(file);
    // 101 stands apart from a count of failed calls, which is at most 81: one key and two writes
    // in each of 40 rounds.
    if (!hive) return 101;
    int failures = 0;
    if (!hive->CreateKey(u"Software\\OrvDesk\\Race")) ++failures;
    for (int i = 0; i < kValuesEach; ++i) {
      std::u16string name = u"c" + IntToText(c) + u"-" + IntToText(i);
      if (!hive->SetValue(u"Software\\OrvDesk\\Race", name, Text(value_of(c, i)))) ++failures;
      // Everyone also rewrites one shared value.
      if (!hive->SetValue(u"Software\\OrvDesk\\Race", u"Shared", Text(value_of(c, i)))) {
        ++failures;
      }
    }
    return failures;
  });
  EXPECT_EQ(codes, std::vector<int>(kChildren, 0)) << "failed calls per child";

  auto hive = SqliteHive::Open(file);
  ASSERT_NE(hive, nullptr);
  for (int c = 0; c < kChildren; ++c) {
    for (int i = 0; i < kValuesEach; ++i) {
      auto value =
          hive->GetValue(u"Software\\OrvDesk\\Race", u"c" + IntToText(c) + u"-" + IntToText(i));
      ASSERT_TRUE(value.has_value()) << c << "/" << i;
      EXPECT_TRUE(value->data == value_of(c, i)) << c << "/" << i;
    }
  }
  // Written as "Shared" and read in lower case, as names ignore case.
  auto shared = hive->GetValue(u"Software\\OrvDesk\\Race", u"shared");
  ASSERT_TRUE(shared.has_value());
  // Each child writes its values in order, so whichever write to the shared value came last must
  // be the final one of some child, the one with number 39.
  bool is_a_last_write = false;
  for (int c = 0; c < kChildren; ++c) {
    is_a_last_write = is_a_last_write || shared->data == value_of(c, kValuesEach - 1);
  }
  EXPECT_TRUE(is_a_last_write);
}

TEST(SqliteHiveProcessTest, ProcessesFindingTheSameDamageSetItAsideOnce) {
  constexpr int kChildren = 4;
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string file = dir.path() + "/settings.db";
  // Far from a valid database, and large enough to tell the file set aside from a new store by its
  // content.
  const std::string garbage(20000, '\x5A');
  WriteFile(file, garbage);

  std::vector<int> codes;
  std::string said;
  {
    // The children inherit this descriptor along with its file position, so their messages follow
    // one another instead of overwriting each other.
    StderrCapture capture(dir.path() + "/stderr.txt");
    codes = RunInChildren(kChildren, [&](int c) {
      auto hive = SqliteHive::Open(file);
      if (!hive) return 101;
      bool ok = hive->CreateKey(u"Software") &&
                hive->SetValue(u"Software", u"c" + IntToText(c), Text(u"here"));
      return ok ? 0 : 1;
    });
    said = capture.Finish();
  }
  EXPECT_EQ(codes, std::vector<int>(kChildren, 0));

  auto set_aside = FilesStartingWith(dir.path(), "settings.db.damaged-");
  // A process that finds the damage late must notice that another has already replaced the file.
  // Otherwise it would set aside the fresh store, and the values written there would be lost.
  ASSERT_EQ(set_aside.size(), 1u);
  EXPECT_TRUE(ReadFile(set_aside[0]) == garbage);
  // Only the process that moved the file reports it, in a single line.
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  // All of them ended up writing to the one new store.
  auto hive = SqliteHive::Open(file);
  ASSERT_NE(hive, nullptr);
  // Each child's value has to be in the store now at the path, so none was left writing to a file
  // that had been moved away.
  for (int c = 0; c < kChildren; ++c)
    EXPECT_TRUE(hive->ValueExists(u"Software", u"c" + IntToText(c)));
}

// ----- The file itself -----

TEST(SqliteHiveFileTest, StoreFilesAreForTheOwnerOnly) {
  struct Case {
    const char* name;
    bool file_exists_before;
  };
  // The second case starts with an empty file that others may read, which the store has to
  // restrict when it opens it.
  for (const Case& c : {Case{"new file", false}, Case{"existing readable file", true}}) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string folder = dir.path() + "/OrvDesk";
    const std::string file = folder + "/settings.db";
    if (c.file_exists_before) {
      fs::create_directory(folder);
      WriteFile(file, "");
      // chmod sets the mode exactly, whatever the umask is, so the starting point is certain.
      ASSERT_EQ(chmod(file.c_str(), 0644), 0);
    }
    mode_t saved_umask = umask(0);  // nothing taken off: the store must restrict itself
    auto hive = SqliteHive::Open(file);
    // The umask belongs to the whole process, so it is put back before an assertion can leave the
    // test.
    umask(saved_umask);
    ASSERT_NE(hive, nullptr);
    ASSERT_TRUE(hive->CreateKey(u"Software"));
    ASSERT_TRUE(hive->SetValue(u"Software", u"Secret", Text(u"x")));

    // In the other case the test made the folder itself, so its mode says nothing about the store.
    if (!c.file_exists_before) {
      EXPECT_EQ(ModeOf(folder), 0700);
    }
    EXPECT_EQ(ModeOf(file), 0600);
    // The log and its index exist while the store is open.
    EXPECT_EQ(ModeOf(file + "-wal"), 0600);
    EXPECT_EQ(ModeOf(file + "-shm"), 0600);
  }
}

TEST(SqliteHiveFileTest, ValuesSurviveClosingAndOpeningAgain) {
  TempDir dir;
  const std::string file = dir.path() + "/settings.db";
  {
    auto hive = SqliteHive::Open(file);
    ASSERT_NE(hive, nullptr);
    ASSERT_TRUE(hive->CreateKey(u"Software\\OrvDesk"));
    ASSERT_TRUE(hive->SetValue(u"Software\\OrvDesk", u"Kept", Text(u"yes")));
  }
  auto hive = SqliteHive::Open(file);
  ASSERT_NE(hive, nullptr);
  EXPECT_EQ(hive->GetValue(u"Software\\OrvDesk", u"Kept")->data, u"yes");
  // An intact store must not be mistaken for a damaged one when it is opened again.
  EXPECT_TRUE(FilesStartingWith(dir.path(), "settings.db.damaged").empty());
}

// A store with enough values to fill several pages, closed so that everything is in the file.
void MakeStoreWithValues(const std::string& file) {
  auto hive = SqliteHive::Open(file);
  ASSERT_NE(hive, nullptr);
  ASSERT_TRUE(hive->CreateKey(u"Software\\OrvDesk"));
  for (int i = 0; i < 200; ++i) {
    // 200 values of 300 units come to 60000 units, well over the 16384 bytes the damage below
    // needs.
    ASSERT_TRUE(hive->SetValue(u"Software\\OrvDesk", u"v" + IntToText(i),
                               Text(std::u16string(300, u'a' + i % 26))));
  }
}

TEST(SqliteHiveFileTest, ADamagedFileIsSetAsideAndAFreshStoreOpens) {
  struct Case {
    const char* name;
    void (*damage)(const std::string& file);
  };
  const Case cases[] = {
      {"not a database at all",
       [](const std::string& file) {
         std::string garbage;
         // Spreads over many byte values instead of repeating one, and does not start with the
         // header of an SQLite file.
         for (int i = 0; i < 10000; ++i) garbage.push_back(static_cast<char>((i * 131) ^ 0x5A));
         WriteFile(file, garbage);
       }},
      {"database with overwritten pages",
       [](const std::string& file) {
         MakeStoreWithValues(file);
         std::string bytes = ReadFile(file);
         // The loop below writes up to byte 16383, so the file has to be longer than that.
         ASSERT_GT(bytes.size(), 4 * 4096u);
         // The first 4096 bytes stay as they are, header included, so the file still looks like a
         // database and the damage shows only further in.
         for (size_t i = 4096; i < 4 * 4096; ++i) bytes[i] = static_cast<char>(0xA5 ^ i);
         WriteFile(file, bytes);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string file = dir.path() + "/settings.db";
    c.damage(file);
    // Read before Open, which moves the file and puts a new one in its place.
    const std::string damaged_bytes = ReadFile(file);

    StderrCapture capture(dir.path() + "/stderr.txt");
    auto hive = SqliteHive::Open(file);
    const std::string said = capture.Finish();

    ASSERT_NE(hive, nullptr);
    // Nothing is salvaged from the damaged file: the new store starts without the old keys.
    EXPECT_FALSE(hive->KeyExists(u"Software"));
    ASSERT_TRUE(hive->CreateKey(u"Software\\OrvDesk"));
    ASSERT_TRUE(hive->SetValue(u"Software\\OrvDesk", u"V", Text(u"fresh")));
    EXPECT_EQ(hive->GetValue(u"Software\\OrvDesk", u"V")->data, u"fresh");

    auto set_aside = FilesStartingWith(dir.path(), "settings.db.damaged-");
    ASSERT_EQ(set_aside.size(), 1u);
    // The old file is kept byte for byte, so its content can still be examined or recovered.
    EXPECT_TRUE(ReadFile(set_aside[0]) == damaged_bytes);
    // The message names the file that was set aside, so the user can find it.
    EXPECT_THAT(said, HasSubstr(set_aside[0]));
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  }
}

TEST(SqliteHiveFileTest, ASecondDamagedFileDoesNotReplaceTheFirst) {
  TempDir dir;
  const std::string file = dir.path() + "/settings.db";
  const std::string garbage[] = {std::string(5000, 'x'), std::string(5000, 'y')};
  for (const auto& bytes : garbage) {
    WriteFile(file, bytes);
    StderrCapture capture(dir.path() + "/stderr.txt");
    // The store is a temporary and closes at the end of this statement, so the next round
    // overwrites a file that is no longer in use.
    ASSERT_NE(SqliteHive::Open(file), nullptr);
  }
  auto set_aside = FilesStartingWith(dir.path(), "settings.db.damaged-");
  ASSERT_EQ(set_aside.size(), 2u);
  std::vector<std::string> contents = {ReadFile(set_aside[0]), ReadFile(set_aside[1])};
  // The order of the file names need not be the order in which the files were set aside, so the
  // contents are sorted before comparing.
  std::sort(contents.begin(), contents.end());
  EXPECT_EQ(contents[0], garbage[0]);
  EXPECT_EQ(contents[1], garbage[1]);
}

TEST(SqliteHiveFileTest, OpenGivesNothingWhenNoStoreCanBeMade) {
  TempDir dir;
  // A plain file where a folder is needed makes creation fail for every user, which permissions
  // alone would not do for root.
  const std::string not_a_folder = dir.path() + "/plain-file";
  WriteFile(not_a_folder, "x");
  EXPECT_EQ(SqliteHive::Open(not_a_folder + "/settings.db"), nullptr);
  EXPECT_EQ(SqliteHive::Open(not_a_folder + "/OrvDesk/settings.db"), nullptr);
  EXPECT_EQ(SqliteHive::Open(""), nullptr);
  // The file in the way is neither replaced nor changed.
  EXPECT_EQ(ReadFile(not_a_folder), "x");
}

TEST(SqliteHiveFileTest, DefaultPathFollowsTheConfigFolderOfTheUser) {
  struct Case {
    const char* config_home;
    const char* expected;
  };
  // An unset, an empty and a relative XDG_CONFIG_HOME all fall back to .config in the home folder;
  // only an absolute one is used.
  const Case cases[] = {
      {"/data/cfg", "/data/cfg/OrvDesk/settings.db"},
      {nullptr, "/home/someone/.config/OrvDesk/settings.db"},
      {"", "/home/someone/.config/OrvDesk/settings.db"},
      {"relative/cfg", "/home/someone/.config/OrvDesk/settings.db"},
  };
  test::ScopedEnv home("HOME", "/home/someone");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config_home ? c.config_home : "(unset)");
    // A null pointer stands for a variable that is not set, which is a different case from an
    // empty one.
    test::ScopedEnv config("XDG_CONFIG_HOME", c.config_home);
    EXPECT_EQ(SqliteHive::DefaultPath(), c.expected);
  }
}

// A relative HOME names no folder of the user's: the store goes below the account's home
// folder, as every other per-user folder does, never below the current folder.
TEST(SqliteHiveFileTest, DefaultPathStaysAbsoluteWithARelativeHome) {
  test::ScopedEnv home("HOME", "relative/home");
  test::ScopedEnv config("XDG_CONFIG_HOME", nullptr);
  const std::string path = SqliteHive::DefaultPath();
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path.front(), '/');
  // The account's home folder depends on the machine, so only the start and the end of the path
  // can be checked.
  EXPECT_TRUE(path.ends_with("/.config/OrvDesk/settings.db")) << path;
}

TEST(UnavailableHiveTest, WritesFailAndReadsFindNothing) {
  UnavailableHive hive;
  EXPECT_FALSE(hive.CreateKey(u"Software"));
  // Not even the root exists here, whereas an open store always has it.
  EXPECT_FALSE(hive.KeyExists(u""));
  EXPECT_FALSE(hive.DeleteKeyTree(u"Software"));
  EXPECT_FALSE(hive.SetValue(u"Software", u"V", Text(u"x")));
  EXPECT_FALSE(hive.GetValue(u"Software", u"V").has_value());
  EXPECT_FALSE(hive.DeleteValue(u"Software", u"V"));
  EXPECT_FALSE(hive.ValueExists(u"Software", u"V"));
}

}  // namespace
}  // namespace orv
