// The dialog, download and program-start calls against test doubles of their facilities.
#include "bridge/service_calls.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bridge/dialog_texts.h"
#include "service_doubles.h"
#include "test_doubles.h"

namespace orv {
namespace {

namespace fs = std::filesystem;

// The doubles are declared before `services`, so they exist when it is built and outlive it. Tests
// set answers on them afterwards and the calls see the change, because `services` works on these
// very objects.
class ServiceCallsTest : public ::testing::Test {
 protected:
  test::TempDir tmp;
  test::FakeFolders folders{tmp.upath()};
  test::FakeHttpTransfer http;
  test::FakeFileDialogs dialogs;
  test::FakeProgramStart programs;
  ServiceCalls services{folders, http, dialogs, programs};

  std::u16string DataFolder() const { return tmp.upath() + u"/data/OrvDesk"; }
  // The order of a directory listing is unspecified, so compare the result directly only where at
  // most one name is expected.
  std::vector<std::string> FilesIn(const std::string& dir) const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }
};

// Pieces between "|" alternate between a description and its patterns, which are split at ";". In
// "A|*.a||B|*.b" the third piece is empty, so the list ends after A and B is not reached; with an
// empty first piece nothing is left at all.
TEST(DialogTextsTest, FilterTextBecomesNamedPatternLists) {
  using F = std::vector<FileFilter>;
  struct Case {
    std::u16string text;
    F expected;
  } cases[] = {
      {u"", F{}},
      {u"Text files|*.txt;*.csv|All|*.*",
       F{{u"Text files", {u"*.txt", u"*.csv"}}, {u"All", {u"*.*"}}}},
      // A description without its patterns is dropped; blanks around patterns too.
      {u"Logs| *.log ; *.LOG |Trailing", F{{u"Logs", {u"*.log", u"*.LOG"}}}},
      // An empty piece ends the list, as the system's own NUL-separated list ends.
      {u"A|*.a||B|*.b", F{{u"A", {u"*.a"}}}},
      {u"|*.a|B|*.b", F{}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseDialogFilter(c.text), c.expected) << Utf16ToUtf8(c.text);
  }
}

// A blank, tab, line break, ";" or quote in a path puts it in quotes, and a quote inside is
// doubled. That keeps a ";" within "/x;y/c.txt" apart from the ";" that joins two paths. Non-ASCII
// letters alone need no quotes.
TEST(DialogTextsTest, PathsAreJoinedAndQuotedWhereNeeded) {
  using P = std::vector<std::u16string>;
  struct Case {
    P paths;
    std::u16string expected;
  } cases[] = {
      {P{}, u""},
      {P{u"/a/b.txt"}, u"/a/b.txt"},
      {P{u"/a/b.txt", u"/a/c.txt"}, u"/a/b.txt;/a/c.txt"},
      {P{u"/my docs/b.txt"}, u"\"/my docs/b.txt\""},
      {P{u"/a/b.txt", u"/x;y/c.txt"}, u"/a/b.txt;\"/x;y/c.txt\""},
      {P{u"/say \"hi\".txt"}, u"\"/say \"\"hi\"\".txt\""},
      {P{u"/tab\there", u"/line\nbreak"}, u"\"/tab\there\";\"/line\nbreak\""},
      {P{u"/中文/ü.txt"}, u"/中文/ü.txt"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JoinDialogPaths(c.paths), c.expected) << Utf16ToUtf8(c.expected);
  }
}

// Three calls are made first and their recorded requests examined afterwards, so the indices 0, 1
// and 2 below follow the order of the calls.
TEST_F(ServiceCallsTest, DialogRequestFollowsTheArguments) {
  dialogs.answer = std::vector<std::u16string>{u"/x/a.txt"};
  EXPECT_EQ(services.OrvDialog(u"open", u"Text|*.txt", u"1", u"a.txt", Variant(int32_t{-1})),
            Variant(u"/x/a.txt"));
  EXPECT_EQ(services.OrvDialog(u"open", u"", u"txt", u"", Variant(u"/srv/")), Variant(u"/x/a.txt"));
  EXPECT_EQ(services.OrvDialog(u"save", u"All|*.*", u"csv", u"out", Variant()),
            Variant(u"/x/a.txt"));
  // This has to stop the test on failure, since the lines below index into the list.
  ASSERT_EQ(dialogs.requests.size(), 3u);

  const FileDialogRequest& multi = dialogs.requests[0];
  EXPECT_EQ(multi.kind, FileDialogRequest::Kind::kOpen);
  EXPECT_EQ(multi.filters, (std::vector<FileFilter>{{u"Text", {u"*.txt"}}}));
  // The "1" given as DefaultExt turned this on; "txt" in the second call does not.
  EXPECT_TRUE(multi.multi_select);
  EXPECT_EQ(multi.default_extension, u"");
  EXPECT_EQ(multi.file_name, u"a.txt");
  // The number -1 as the folder stands for the data folder, handed on with a closing slash. A text
  // such as "/srv/" is passed as it is, and an empty Variant gives an empty folder.
  EXPECT_EQ(multi.folder, DataFolder() + u"/");

  // For "open" DefaultExt only switches multiple selection; it is never an extension.
  const FileDialogRequest& single = dialogs.requests[1];
  EXPECT_FALSE(single.multi_select);
  EXPECT_EQ(single.default_extension, u"");
  EXPECT_EQ(single.folder, u"/srv/");
  EXPECT_TRUE(single.filters.empty());

  const FileDialogRequest& save = dialogs.requests[2];
  EXPECT_EQ(save.kind, FileDialogRequest::Kind::kSave);
  EXPECT_FALSE(save.multi_select);
  EXPECT_EQ(save.default_extension, u"csv");
  EXPECT_EQ(save.file_name, u"out");
  EXPECT_EQ(save.folder, u"");
}

// An unknown word gives an empty Variant, which differs from the empty text of a cancelled dialog.
// The answer is set beforehand so that a dialog opened by mistake would show in the result as well
// as in the requests.
TEST_F(ServiceCallsTest, DialogKindIsComparedExactly) {
  dialogs.answer = std::vector<std::u16string>{u"/x/a.txt"};
  for (const char16_t* func : {u"Open", u"SAVE", u"", u"open ", u"print"}) {
    EXPECT_EQ(services.OrvDialog(func, u"", u"", u"", Variant()), Variant()) << Utf16ToUtf8(func);
  }
  EXPECT_TRUE(dialogs.requests.empty());
}

TEST_F(ServiceCallsTest, DialogResults) {
  // Open: joined and quoted; save: the one path as it is.
  dialogs.answer = std::vector<std::u16string>{u"/my docs/a.txt", u"/b.txt"};
  EXPECT_EQ(services.OrvDialog(u"open", u"", u"1", u"", Variant()),
            Variant(u"\"/my docs/a.txt\";/b.txt"));
  dialogs.answer = std::vector<std::u16string>{u"/my docs/a.txt"};
  EXPECT_EQ(services.OrvDialog(u"save", u"", u"", u"", Variant()), Variant(u"/my docs/a.txt"));
  // Cancelled, and a dialog that fails: the empty text.
  dialogs.answer.reset();
  EXPECT_EQ(services.OrvDialog(u"open", u"", u"", u"", Variant()), Variant(u""));
  EXPECT_EQ(services.OrvDialog(u"save", u"", u"", u"", Variant()), Variant(u""));
  // From here the double throws out of Show, and the call has to turn that into a result rather
  // than let it reach the page.
  dialogs.fails = true;
  EXPECT_EQ(services.OrvDialog(u"open", u"", u"", u"", Variant()), Variant(u""));
  EXPECT_EQ(services.OrvDialog(u"save", u"", u"", u"", Variant()), Variant(u""));
}

TEST_F(ServiceCallsTest, DownloadWritesTheWholeBodyAndFollowsRedirects) {
  // The double delivers the body in two writes, here 50001 and 50002 bytes, so a sink that kept
  // just one of them would fail the comparison. The "end" makes a lost tail visible among the
  // equal letters.
  http.body = std::string(100000, 'x') + "end";
  EXPECT_EQ(services.OrvDownload(u"http://127.0.0.1:1/f?a=中", u"f.bin", Variant(int32_t{-1})),
            Variant(true));
  ASSERT_EQ(http.urls.size(), 1u);
  // The address arrives as UTF-8 but not percent-escaped; escaping is not done at this level.
  EXPECT_EQ(http.urls[0], "http://127.0.0.1:1/f?a=中");
  EXPECT_TRUE(http.last_options.follow_redirects);
  EXPECT_TRUE(http.last_options.allow_https);
  std::ifstream in(Utf16ToUtf8(DataFolder()) + "/f.bin", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), http.body);
}

TEST_F(ServiceCallsTest, FailedDownloadLeavesNoFileBehind) {
  const std::string dir = tmp.path() + "/out";
  fs::create_directory(dir);
  std::ofstream(dir + "/old.bin") << "previous";
  http.body = "partial body";
  // Five bytes, "parti", reach the sink before the transfer reports failure, so the cleanup is
  // tested with data already received and not just with an empty file.
  http.delivered = 5;
  http.result = TransferResult::kFailed;
  EXPECT_EQ(services.OrvDownload(u"http://h/x", u"new.bin", Variant(Utf8ToUtf16(dir + "/"))),
            Variant(false));
  // A failed download into an existing file keeps the old one whole.
  EXPECT_EQ(services.OrvDownload(u"http://h/x", u"old.bin", Variant(Utf8ToUtf16(dir + "/"))),
            Variant(false));
  // Comparing the whole listing also rules out a leftover temporary file under another name, not
  // just "new.bin".
  EXPECT_EQ(FilesIn(dir), std::vector<std::string>{"old.bin"});
  std::ifstream in(dir + "/old.bin");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "previous");
}

// The target is checked before the transfer begins, which the empty list of addresses proves. With
// an empty file name the target is the data folder itself.
TEST_F(ServiceCallsTest, DownloadIntoAMissingFolderFailsWithoutARequest) {
  EXPECT_EQ(services.OrvDownload(u"http://h/x", u"no/such/f.bin", Variant(int32_t{-1})),
            Variant(false));
  // A folder as the target is no file either.
  EXPECT_EQ(services.OrvDownload(u"http://h/x", u"", Variant(int32_t{-1})), Variant(false));
  EXPECT_TRUE(http.urls.empty());
}

// The result of the program start comes back unchanged, whether 42 or the code 2 for a file not
// found. A relative file is joined to the data folder when the folder argument is -1, while
// "/bin/x" stays as it is. The operation keeps its case, "Edit".
TEST_F(ServiceCallsTest, ShellExeHandsOverTheRequest) {
  programs.code = 42;
  EXPECT_EQ(services.OrvShellExe(u"Edit", u"a b.txt", u"-x \"y z\"", Variant(int32_t{-1}),
                                 Variant(int32_t{1})),
            Variant(int32_t{42}));
  programs.code = kShellFileNotFound;
  EXPECT_EQ(services.OrvShellExe(u"", u"/bin/x", u"", Variant(), Variant()), Variant(int32_t{2}));
  ASSERT_EQ(programs.requests.size(), 2u);
  EXPECT_EQ(programs.requests[0], (ShellExecuteRequest{.operation = u"Edit",
                                                       .file = DataFolder() + u"/a b.txt",
                                                       .parameters = u"-x \"y z\"",
                                                       .show_command = 1}));
  // An empty Param is no parameters at all; an empty Func stays the empty word.
  EXPECT_EQ(programs.requests[1],
            (ShellExecuteRequest{.operation = u"", .file = u"/bin/x", .show_command = 0}));
}

// Halves round to the even neighbour, so 2.5 gives 2 and 3.5 gives 4. True counts as -1, and an
// empty Variant as 0.
TEST_F(ServiceCallsTest, ShowCmdIsConvertedAsANumber) {
  struct Case {
    Variant show;
    int32_t expected;
  } cases[] = {
      {Variant(), 0},    {Variant(int32_t{3}), 3}, {Variant(u"5"), 5},
      {Variant(2.5), 2}, {Variant(3.5), 4},        {Variant(true), -1},
  };
  for (const Case& c : cases) {
    // Without this, requests[0] would still be the one from the first case.
    programs.requests.clear();
    EXPECT_EQ(services.OrvShellExe(u"open", u"/bin/x", u"", Variant(), c.show), Variant(kShellOk));
    ASSERT_EQ(programs.requests.size(), 1u);
    EXPECT_EQ(programs.requests[0].show_command, c.expected);
  }
}

// Null is refused although an empty Variant counts as 0, and 1e12 is a number but lies beyond the
// range of int32_t. The conversion comes before the start, so no request is recorded.
TEST_F(ServiceCallsTest, ShowCmdThatIsNoNumberGivesMinusOneAndStartsNothing) {
  for (const Variant& show : {Variant(u"abc"), Variant::Null(), Variant(1e12)}) {
    EXPECT_EQ(services.OrvShellExe(u"open", u"/bin/x", u"", Variant(), show), Variant(int32_t{-1}));
  }
  EXPECT_TRUE(programs.requests.empty());
}

// An exception from the program start ends in the same -1 as a bad ShowCmd. The throwing double
// needs a ServiceCalls of its own, because the fixture's one is tied to `programs`; the other
// facilities are shared.
TEST_F(ServiceCallsTest, ProgramStartThatThrowsGivesMinusOne) {
  class Throwing final : public ProgramStart {
   public:
    int32_t ShellExecute(const ShellExecuteRequest&) override {
      throw std::runtime_error("the parameters cannot be split");
    }
  } throwing;
  ServiceCalls calls(folders, http, dialogs, throwing);
  EXPECT_EQ(calls.OrvShellExe(u"open", u"/bin/x", u"\"unclosed", Variant(), Variant()),
            Variant(int32_t{-1}));
}

}  // namespace
}  // namespace orv
