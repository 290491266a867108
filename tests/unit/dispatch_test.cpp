// The external object called by name with page values, as the page calls it.
#include "bridge/orv_dispatch.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "bridge/service_calls.h"
#include "page_handler_doubles.h"
#include "platform/file_system.h"
#include "service_doubles.h"
#include "services/scramble.h"
#include "services/settings_store.h"
#include "shared/automation_error.h"
#include "test_doubles.h"

namespace orv {
namespace {

// Drives calls the way a page makes them: a method name and a list of Variants go into Invoke,
// which finds the method in the table, checks the arguments and then runs a service or a page
// handler. Each call yields a CallOutcome holding a result or an error record. The fixture joins
// an in-memory hive, folders under a temporary directory and fake services into one external
// object, so effects show up in the hive, on disk or in the handler lambdas a test assigns. Later
// members are built from earlier ones, so their declaration order matters.
class DispatchTest : public ::testing::Test {
 protected:
  test::TempDir tmp;
  test::FakeFolders folders{tmp.upath()};
  test::MemoryHive hive;
  test::FakeHttpTransfer http;
  test::FakeFileDialogs dialogs;
  test::FakeProgramStart programs;
  ServiceCalls services{folders, http, dialogs, programs};
  test::FakePageHandlers handlers;
  TOrvExternal external{.hive = hive, .folders = folders, .services = services};

  // The tests assign handlers.form and its siblings after this has run, so what Attach installs
  // must look the function up when the call comes, not copy it here.
  DispatchTest() { handlers.Attach(external); }

  // Takes the list by value so that tests can write it in braces. A test that needs to look at its
  // arguments after the call uses Invoke with a vector of its own.
  CallOutcome Call(std::u16string_view name, std::vector<Variant> args) {
    return Invoke(external, name, args);
  }
};

TEST_F(DispatchTest, TableHoldsSeventeenMethodsInDispidOrder) {
  const char16_t* names[] = {
      u"OrvForm",       u"OrvSet",       u"OrvInsert",   u"OrvReg",        u"OrvWriteFile",
      u"OrvReadFile",   u"OrvDialog",    u"OrvDownload", u"OrvFileExists", u"OrvExportExcel",
      u"OrvShellExe",   u"OrvDownload2", u"OrvLoader",   u"OrvDownload3",  u"OrvDeleteFile",
      u"OrvWriteFile2", u"OrvReadFile2"};
  // Runs parallel to names: entry 6, for example, says that OrvDialog takes five parameters, and
  // the loop expects its dispid to be 201 + 6 = 207.
  const size_t counts[] = {1, 2, 1, 2, 2, 1, 5, 3, 2, 6, 5, 6, 2, 5, 1, 2, 1};
  auto table = MethodTable();
  // Must stop the test on a mismatch, because the loop below uses the table's size to index names
  // and counts; a longer table would read past both arrays.
  ASSERT_EQ(table.size(), 17u);
  for (size_t i = 0; i < table.size(); ++i) {
    EXPECT_EQ(table[i].name, names[i]);
    EXPECT_EQ(table[i].dispid, static_cast<int32_t>(201 + i));
    EXPECT_EQ(table[i].params.size(), counts[i]) << Utf16ToUtf8(names[i]);
    // Compares addresses, not contents: it holds only while the table is a view of the same
    // storage that FindMethod searches.
    EXPECT_EQ(FindMethod(table[i].dispid), &table[i]);
  }
  // Lookup by name ignores case, in either direction.
  EXPECT_EQ(FindMethod(u"orvreadfile2"), &table[16]);
  EXPECT_EQ(FindMethod(u"ORVFORM"), &table[0]);
  EXPECT_EQ(FindMethod(u"OrvNothing"), nullptr);
  // The dispids run from 201 to 217 without a gap, so 200 and 218 are the nearest misses on each
  // side.
  EXPECT_EQ(FindMethod(200), nullptr);
  EXPECT_EQ(FindMethod(218), nullptr);
}

TEST_F(DispatchTest, RefusesBeforeAnyMethodCodeRuns) {
  // Shared by both handlers, so a single call that slips past the checks shows in the final count.
  int calls = 0;
  handlers.form = [&](const std::u16string&) {
    ++calls;
    return Variant(true);
  };
  handlers.set = [&](const std::u16string&, Variant) {
    ++calls;
    return Variant(true);
  };
  struct Case {
    std::u16string name;
    std::vector<Variant> args;
    int32_t status;
  };
  // Too few and too many arguments give the same status. A null has the right count but cannot
  // become the text that OrvForm takes, so it fails as a type mismatch, still ahead of the
  // handler.
  const Case cases[] = {
      {u"OrvForm", {}, kDispBadParamCount},
      {u"OrvForm", {u"a", u"b"}, kDispBadParamCount},
      {u"OrvSet", {u"bounds"}, kDispBadParamCount},
      {u"OrvForm", {Variant::Null()}, kDispTypeMismatch},
      {u"OrvNothing", {u"a"}, kDispUnknownName},
      {u"OrvReg", {u"name"}, kDispBadParamCount},
  };
  for (const auto& c : cases) {
    CallOutcome out = Call(c.name, c.args);
    ASSERT_FALSE(out.ok()) << Utf16ToUtf8(c.name);
    EXPECT_EQ(out.error->status, c.status) << Utf16ToUtf8(c.name);
    EXPECT_TRUE(out.result.IsEmpty());
  }
  EXPECT_EQ(calls, 0);
  // OrvReg has no handler that could count its call; the missing settings key shows that its body
  // did not run.
  EXPECT_FALSE(hive.KeyExists(kSettingsKey));
}

TEST_F(DispatchTest, TextArgumentsAreConvertedAndVariantsPassedAsGiven) {
  std::vector<std::u16string> seen_text;
  Variant seen_param;
  handlers.form = [&](const std::u16string& f) {
    seen_text.push_back(f);
    return Variant();
  };
  handlers.set = [&](const std::u16string& f, Variant p) {
    seen_text.push_back(f);
    seen_param = p;
    return Variant(int32_t{5});
  };
  // The four values arrive as "12", "", "True" and "2.5". The OrvSet call below adds its own first
  // argument, the number 3, as "3", which makes the five entries compared at the end.
  for (const Variant& v : {Variant(int32_t{12}), Variant(), Variant(true), Variant(2.5)}) {
    EXPECT_TRUE(Call(u"orvform", {v}).ok());
  }
  CallOutcome out = Call(u"OrvSet", {Variant(int32_t{3}), Variant(2.5)});
  EXPECT_EQ(out.result, Variant(int32_t{5}));
  // The second parameter of OrvSet is a Variant in the table's terms, so the double reaches the
  // handler as a double and not as the text "2.5".
  EXPECT_EQ(seen_param, Variant(2.5));
  EXPECT_EQ(seen_text, (std::vector<std::u16string>{u"12", u"", u"True", u"2.5", u"3"}));
}

// The six methods of the window and the browser, with arguments that pass the table's checks.
const std::pair<std::u16string, std::vector<Variant>> kHandlerCalls[] = {
    {u"OrvForm", {u"quit"}},
    {u"OrvSet", {u"bounds", u""}},
    {u"OrvInsert", {u"a,b"}},
    {u"OrvDownload2", {u"http://x/", u"f", Variant(int32_t{-1}), u"b", u"w", u"e"}},
    {u"OrvDownload3", {u"http://x/", u"f", u"b", u"w", u"e"}},
    {u"OrvLoader", {u"http://x/", u"cb"}},
};

TEST_F(DispatchTest, EachMethodReachesItsOwnHandler) {
  // Each handler answers with a word of its own, so two methods wired to each other's handler
  // would be caught.
  handlers.form = [](const std::u16string&) { return Variant(u"form"); };
  handlers.set = [](const std::u16string&, Variant) { return Variant(u"set"); };
  handlers.insert = [](const std::u16string&) { return Variant(u"insert"); };
  handlers.download2 = [](auto&&...) { return Variant(u"download2"); };
  handlers.download3 = [](auto&&...) { return Variant(u"download3"); };
  handlers.loader = [](const std::u16string&, const std::u16string&) { return Variant(u"loader"); };
  // Follows the order of kHandlerCalls, where OrvDownload3 stands before OrvLoader. The method
  // table has these two the other way round, so a new entry must go to the same place in both
  // lists here.
  const char16_t* answers[] = {u"form", u"set", u"insert", u"download2", u"download3", u"loader"};
  for (size_t i = 0; i < std::size(kHandlerCalls); ++i) {
    const auto& [name, args] = kHandlerCalls[i];
    EXPECT_EQ(Call(name, args).result, Variant(answers[i])) << Utf16ToUtf8(name);
  }
}

TEST_F(DispatchTest, MethodsWithoutTheirHandlerThrowNotImplemented) {
  // As `orvdesk --call` has it: the services, no window and no browser.
  TOrvExternal bare{.hive = hive, .folders = folders, .services = services};
  const char16_t* messages[] = {
      u"OrvForm needs the shell's window.",      u"OrvSet needs the shell's window.",
      u"OrvInsert needs the shell's window.",    u"OrvDownload2 needs the shell's window.",
      u"OrvDownload3 needs the shell's window.", u"OrvLoader needs the shell's window.",
  };
  for (size_t i = 0; i < std::size(kHandlerCalls); ++i) {
    const auto& [name, args] = kHandlerCalls[i];
    CallOutcome out = Invoke(bare, name, args);
    ASSERT_FALSE(out.ok()) << Utf16ToUtf8(name);
    // The whole record is compared, so the source and the wording are fixed along with the status;
    // a page may show any of them.
    EXPECT_EQ(*out.error, (ErrorRecord{u"OrvWebExternal.CoOrvWeb", messages[i], kNotImplemented}));
    EXPECT_TRUE(out.result.IsEmpty()) << Utf16ToUtf8(name);
  }
  // Without a handler, no path was resolved: the data folder was not created.
  EXPECT_FALSE(IsDirectory(tmp.upath() + u"/data/OrvDesk"));
  // The calls that need no window still work.
  std::vector<Variant> write{u"name", u"v"};
  EXPECT_EQ(Invoke(bare, u"OrvReg", write).result, Variant(true));
}

TEST_F(DispatchTest, DownloadHandlersReceiveResolvedPaths) {
  std::vector<std::u16string> files;
  // Joins what the handler was given into one string: the URL, the resolved file, then the last
  // three texts run together. One comparison then covers the order of all five parameters.
  auto handler = [&](const std::u16string& url, const std::u16string& file, const std::u16string& b,
                     const std::u16string& w, const std::u16string& e) {
    files.push_back(url + u"|" + file + u"|" + b + w + e);
    return Variant(u"ok");
  };
  handlers.download2 = handler;
  handlers.download3 = handler;
  // A folder given as text is put in front of the file name, so "/tmp/x/" and "a.txt" become
  // "/tmp/x/a.txt".
  EXPECT_EQ(Call(u"OrvDownload2", {u"u", u"a.txt", u"/tmp/x/", u"B", u"W", u"E"}).result,
            Variant(u"ok"));
  // OrvDownload3 has no folder parameter; its file lands in the data folder.
  Call(u"OrvDownload3", {u"u", u"b.txt", u"B", u"W", u"E"});
  // A number in the folder's place selects a known folder: -2 resolves to bin below the test's
  // directory.
  Call(u"OrvDownload2", {u"u", u"c.txt", Variant(int32_t{-2}), u"", u"", u""});
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files[0], u"u|/tmp/x/a.txt|BWE");
  EXPECT_EQ(files[1], u"u|" + tmp.upath() + u"/data/OrvDesk/b.txt|BWE");
  EXPECT_EQ(files[2], u"u|" + tmp.upath() + u"/bin/c.txt|");
}

TEST_F(DispatchTest, ErrorsEscapingABodyBecomeErrorRecords) {
  struct Case {
    std::function<void()> raise;
    int32_t status;
    std::u16string description;
  };
  // A negative or otherwise failing status is kept, while the positive 5 is replaced by
  // kUnexpected with its text intact. A standard exception keeps its message, converted from
  // UTF-8, and a thrown int, which carries no message, leaves the description empty.
  const Case cases[] = {
      {[] { throw AutomationError(kDispOverflow, "too big"); }, kDispOverflow, u"too big"},
      {[] { throw AutomationError(5, "positive status"); }, kUnexpected, u"positive status"},
      {[] { throw std::runtime_error("Export failed: 出错"); }, kUnexpected,
       u"Export failed: 出错"},
      {[] { throw 42; }, kUnexpected, u""},
  };
  for (const auto& c : cases) {
    handlers.insert = [&](const std::u16string&) -> Variant {
      c.raise();
      return Variant(true);
    };
    CallOutcome out = Call(u"OrvInsert", {u"x"});
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(*out.error, (ErrorRecord{u"OrvWebExternal.CoOrvWeb", c.description, c.status}));
    EXPECT_TRUE(out.result.IsEmpty());
  }
}

TEST_F(DispatchTest, SetParamIsTheCallersCopy) {
  Variant original(u"keep me");
  handlers.set = [](const std::u16string&, Variant p) {
    p = Variant(u"changed");
    return p;
  };
  // Held in a named vector so that args[1] can be compared after the call; the handler's
  // assignment must change only its own parameter.
  std::vector<Variant> args{u"field", original};
  CallOutcome out = Invoke(external, u"OrvSet", args);
  EXPECT_EQ(out.result, Variant(u"changed"));
  EXPECT_EQ(args[1], original);
}

TEST_F(DispatchTest, OrvRegReadsAndWritesSettings) {
  // An empty second argument makes the call a read, and a name that was never written reads as
  // empty text, not as an error.
  EXPECT_EQ(Call(u"OrvReg", {u"never", u""}).result, Variant(u""));
  EXPECT_EQ(Call(u"OrvReg", {u"name", u"中文 value"}).result, Variant(true));
  // Value names ignore case, so "NAME" finds what "name" stored.
  EXPECT_EQ(Call(u"OrvReg", {u"NAME", u""}).result, Variant(u"中文 value"));
  // An Empty variant counts as empty text here, so this reads too and leaves the stored value
  // alone.
  EXPECT_EQ(Call(u"OrvReg", {u"name", Variant()}).result, Variant(u"中文 value"));
  // Numbers and booleans are stored as their text.
  EXPECT_EQ(Call(u"OrvReg", {u"n", Variant(int32_t{42})}).result, Variant(true));
  EXPECT_EQ(Call(u"OrvReg", {u"n", u""}).result, Variant(u"42"));
  EXPECT_EQ(Call(u"OrvReg", {u"d", Variant(0.25)}).result, Variant(true));
  EXPECT_EQ(Call(u"OrvReg", {u"d", u""}).result, Variant(u"0.25"));
  // A value holding the checksum separator is stored but reads back empty.
  EXPECT_EQ(Call(u"OrvReg", {u"sep", u"a#-#-#b"}).result, Variant(true));
  EXPECT_EQ(Call(u"OrvReg", {u"sep", u""}).result, Variant(u""));
  // Null cannot become text: the page sees a type mismatch from the method body.
  CallOutcome null_write = Call(u"OrvReg", {u"x", Variant::Null()});
  ASSERT_FALSE(null_write.ok());
  EXPECT_EQ(null_write.error->status, kDispTypeMismatch);
  EXPECT_EQ(null_write.error->source, u"OrvWebExternal.CoOrvWeb");
}

TEST_F(DispatchTest, OrvRegReportsAFailedWriteAndAForeignValueType) {
  // A write that the hive refuses is an ordinary False result for the page, not an error record.
  hive.writable = false;
  EXPECT_EQ(Call(u"OrvReg", {u"name", u"v"}).result, Variant(false));
  hive.writable = true;
  hive.CreateKey(kSettingsKey);
  // Planted directly in the hive, since OrvReg itself stores text. Reading a value of another type
  // is an error that names the value, unlike the empty text for a missing one.
  hive.SetValue(kSettingsKey, u"number", HiveValue{HiveValueType::kDword, u"\x01"});
  CallOutcome out = Call(u"OrvReg", {u"number", u""});
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error->status, kUnexpected);
  EXPECT_EQ(out.error->description, u"Invalid data type for 'number'");
}

TEST_F(DispatchTest, TextFileCallsRoundTripInTheDataFolder) {
  EXPECT_EQ(Call(u"OrvWriteFile", {u"s.txt", u"secret 中文"}).result, Variant(true));
  EXPECT_EQ(Call(u"OrvReadFile", {u"s.txt"}).result, Variant(u"secret 中文"));
  EXPECT_EQ(Call(u"OrvWriteFile2", {u"p.txt", u"plain"}).result, Variant(true));
  EXPECT_EQ(Call(u"OrvReadFile2", {u"p.txt"}).result, Variant(u"plain"));
  // A file that is not there reads as empty text, so a page cannot tell it from an empty file by
  // this call.
  EXPECT_EQ(Call(u"OrvReadFile2", {u"missing.txt"}).result, Variant(u""));
  // Missing parent folders are not created; the write just answers False.
  EXPECT_EQ(Call(u"OrvWriteFile2", {u"no/such/dir.txt", u"x"}).result, Variant(false));

  // The folder argument -1 selects the data folder, where p.txt was written. An Empty argument
  // does not fall back to it, and an empty file name is False even though the folder itself
  // exists.
  EXPECT_EQ(Call(u"OrvFileExists", {u"p.txt", Variant(int32_t{-1})}).result, Variant(true));
  EXPECT_EQ(Call(u"OrvFileExists", {u"p.txt", Variant()}).result, Variant(false));
  EXPECT_EQ(Call(u"OrvFileExists", {u"", Variant(int32_t{-1})}).result, Variant(false));
  EXPECT_EQ(Call(u"OrvDeleteFile", {u"p.txt"}).result, Variant(true));
  // Deleting a file that is already gone answers with empty text, neither False nor an error.
  EXPECT_EQ(Call(u"OrvDeleteFile", {u"p.txt"}).result, Variant(u""));
}

TEST_F(DispatchTest, CallsWithoutTheirFacilityEndWithAnError) {
  // Six arguments satisfy the table's count, so the error comes from the call itself and not from
  // the argument check.
  CallOutcome out = Call(u"OrvExportExcel", {u"", u"", Variant(), Variant(), u"", Variant()});
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error->status, kNotImplemented);
}

}  // namespace
}  // namespace orv
