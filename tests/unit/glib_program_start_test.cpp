// Program start through GLib: operation words, result codes, and arguments that reach the
// program exactly as split, with no shell in between.
#include "platform/linux/system/glib_program_start.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "shared/utf16.h"
#include "test_doubles.h"

namespace orv {
namespace {

namespace fs = std::filesystem;

// Starts real programs through ShellExecute and checks the result codes and the arguments that
// arrive. SetUp writes a fresh script for each test; Run builds the request, and ArgumentsSeen
// waits for the file in which the script records its arguments. The start returns without waiting
// for the program, so anything the program does has to be polled or waited for.
class GlibProgramStartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A name full of shell metacharacters: it must be used as a name, never read as a command.
    script = tmp.path() + "/my prog;$(touch pwned).sh";
    // The temporary stream closes the file at the end of the statement, which matters because
    // Linux refuses to execute a file still open for writing. The script creates its output even
    // without arguments, ends each argument with a zero byte, and renames the finished file into
    // place so that a reader never sees half of it.
    std::ofstream(script) << "#!/bin/sh\n"
                             "out=\"$0.out\"\n"
                             ": > \"$out.tmp\"\n"
                             "for a in \"$@\"; do printf '%s\\0' \"$a\" >> \"$out.tmp\"; done\n"
                             "mv \"$out.tmp\" \"$out\"\n";
    chmod(script.c_str(), 0755);
  }

  // Leaving parameters out passes no value at all, which is distinct from passing an empty or
  // blank text.
  int32_t Run(std::u16string operation, const std::string& file,
              std::optional<std::u16string> parameters = std::nullopt) {
    return start.ShellExecute({.operation = std::move(operation),
                               .file = Utf8ToUtf16(file),
                               .parameters = std::move(parameters),
                               .show_command = 1});
  }

  // The arguments the script wrote, once it has written them.
  std::optional<std::vector<std::string>> ArgumentsSeen() {
    const std::string out = script + ".out";
    // Polls for up to 200 times 50 ms, about ten seconds, and stops as soon as the file appears.
    for (int i = 0; i < 200 && !fs::exists(out); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // No value means the script never reported; an empty list means that it ran without arguments.
    // Tests need to tell these apart.
    if (!fs::exists(out)) return std::nullopt;
    std::ifstream in(out, std::ios::binary);
    const std::string bytes(std::istreambuf_iterator<char>(in), {});
    std::vector<std::string> args;
    size_t start_at = 0;
    // Each zero byte closes one argument, so empty arguments survive: the bytes a, 0, 0 give "a"
    // and "".
    for (size_t end; (end = bytes.find('\0', start_at)) != std::string::npos; start_at = end + 1) {
      args.push_back(bytes.substr(start_at, end - start_at));
    }
    return args;
  }

  test::TempDir tmp;
  std::string script;
  GlibProgramStart start;
};

TEST_F(GlibProgramStartTest, ParametersArriveAsSplitAndNeverInterpreted) {
  // Quotes group words and are removed, and a backslash keeps the inner quote. Everything else
  // splits at blanks only, so $(touch pwned) arrives as the two arguments "$(touch" and "pwned)",
  // and $HOME stays unexpanded.
  const std::u16string params =
      u"plain \"two words\" 'single $HOME' \"quote \\\" inside\" $(touch pwned) ; touch pwned2 "
      u"| cat && echo `id` > redirect * 中文";
  EXPECT_EQ(Run(u"open", script, params), kShellOk);
  const auto args = ArgumentsSeen();
  ASSERT_TRUE(args.has_value());
  const std::vector<std::string> expected = {"plain",
                                             "two words",
                                             "single $HOME",
                                             "quote \" inside",
                                             "$(touch",
                                             "pwned)",
                                             ";",
                                             "touch",
                                             "pwned2",
                                             "|",
                                             "cat",
                                             "&&",
                                             "echo",
                                             "`id`",
                                             ">",
                                             "redirect",
                                             "*",
                                             "中文"};
  EXPECT_EQ(*args, expected);
  // Looks beside the script and in the test's working directory, the two places where a shell
  // command would probably have left its file.
  for (const char* name : {"pwned", "pwned2", "redirect"}) {
    EXPECT_FALSE(fs::exists(tmp.path() + "/" + name)) << name;
    EXPECT_FALSE(fs::exists(name)) << name;
  }
}

TEST_F(GlibProgramStartTest, NoParametersAndOperationWordsInAnyCase) {
  EXPECT_EQ(Run(u"OPEN", script), kShellOk);
  const auto args = ArgumentsSeen();
  ASSERT_TRUE(args.has_value());
  EXPECT_TRUE(args->empty());
  // A bare program name is found in PATH.
  EXPECT_EQ(Run(u"", "true"), kShellOk);
}

TEST_F(GlibProgramStartTest, ResultCodes) {
  fs::create_directory(tmp.path() + "/folder");
  struct Case {
    const char16_t* operation;
    std::string file;
    int32_t expected;
  } cases[] = {
      {u"open", tmp.path() + "/missing.txt", kShellFileNotFound},
      {u"open", tmp.path() + "/no/such/folder/x.txt", kShellPathNotFound},
      {u"open", "no-such-program-anywhere", kShellFileNotFound},
      {u"open", "", kShellFileNotFound},
      {u"print", script, kShellNoAssociation},
      {u"properties", script, kShellNoAssociation},
      {u"explore", script, kShellNoAssociation},
      {u"edit", tmp.path() + "/folder", kShellNoAssociation},
      {u"runas", script, kShellAccessDenied},
      {u"runas", tmp.path() + "/missing.txt", kShellFileNotFound},
      {u"print", "https://127.0.0.1/", kShellNoAssociation},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run(c.operation, c.file), c.expected) << Utf16ToUtf8(c.operation) << " " << c.file;
  }
  EXPECT_FALSE(fs::exists(script + ".out"));
}

// Files with the execute bit that are no programs (as on a FAT, NTFS or CIFS mount) are never
// run: neither as a program nor through /bin/sh, whatever their name or content.
TEST_F(GlibProgramStartTest, DocumentsWithTheExecuteBitAreNeverRun) {
  const std::string marker = tmp.path() + "/ran";
  // Each document holds a valid shell command, so passing any of them to /bin/sh would create the
  // marker. The result codes of the starts are left open.
  const std::string commands = "touch '" + marker + "'\n";
  for (const std::string name :
       {"table.csv", "notes.txt", "script-without-interpreter.sh", "no-extension"}) {
    const std::string path = tmp.path() + "/" + name;
    std::ofstream(path) << commands;
    chmod(path.c_str(), 0755);
    Run(u"open", path);
    Run(u"", path);
  }
  // A started program would run alongside the test, so it gets time to leave its marker before the
  // absence is checked.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(fs::exists(marker));
}

TEST_F(GlibProgramStartTest, ParametersThatCannotBeSplitStartNothing) {
  // An unclosed quote is thrown as an exception, not returned as a code. Nothing has started by
  // then, so the output read below belongs to the second call, whose blank parameters give no
  // arguments.
  EXPECT_THROW(Run(u"open", script, u"\"unclosed"), std::runtime_error);
  EXPECT_EQ(Run(u"open", script, u"   "), kShellOk);
  const auto args = ArgumentsSeen();
  ASSERT_TRUE(args.has_value());
  EXPECT_TRUE(args->empty());
}

}  // namespace
}  // namespace orv
