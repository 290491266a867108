// Script texts of calls into the page.
#include "bridge/page_script.h"

#include <gtest/gtest.h>

#include "shared/automation_error.h"
#include "test_doubles.h"

namespace orv {
namespace {

TEST(PageScript, TextArgumentsAreCompleteStringLiterals) {
  const std::pair<std::u16string, std::u16string> cases[] = {
      {u"", u"\"\""},
      {u"C:\\dl\\a.txt", u"\"C:\\\\dl\\\\a.txt\""},
      {u"/home/u/a \"b\".txt", u"\"/home/u/a \\\"b\\\".txt\""},
      {u"line\nbreak\r\ttab", u"\"line\\nbreak\\r\\ttab\""},
      {u"</script><!--", u"\"\\u003c/script>\\u003c!--\""},
      {std::u16string{u'a', u'\0', u'\x1f', u'\x7f'}, u"\"a\\u0000\\u001f\\u007f\""},
      {u"\u2028\u2029", u"\"\\u2028\\u2029\""},
      {u"中文 😀 '", u"\"中文 😀 '\""},
  };
  for (const auto& [text, literal] : cases) {
    EXPECT_EQ(JsStringLiteral(text), literal) << Utf16ToUtf8(text);
  }
}

TEST(PageScript, CallsAreNameParenthesisArgument) {
  EXPECT_EQ(ScriptCall(u"onEnd", u"web2.bak"), u"onEnd(\"web2.bak\")");
  EXPECT_EQ(ScriptCall(u"", u""), u"(\"\")");
  EXPECT_EQ(ScriptCall(u"onWork", int64_t{5000000000}), u"onWork(5000000000)");
  EXPECT_EQ(ScriptCall(u"f", int64_t{-1}), u"f(-1)");
}

TEST(PageScript, FunctionNamesAreIdentifiersJoinedByDots) {
  for (std::u16string_view name : {u"onEnd", u"_a.$b.c9", u"app.download.progress", u"中文.名"}) {
    EXPECT_TRUE(IsPageFunctionName(name)) << Utf16ToUtf8(name);
    EXPECT_NO_THROW(ScriptCall(name, int64_t{1}));
  }
  // Anything that is script, or no name at all, fails the call and runs nothing.
  for (std::u16string_view name :
       {u"alert(1);f", u"f;g", u"a..b", u".a", u"a.", u"9a", u"a b", u"a\u00A0b", u"a\u2028b",
        u"a[0]", u"(f)", u"a-b", u"x=1", u"f//", u"a\u3000b", u"."}) {
    EXPECT_FALSE(IsPageFunctionName(name)) << Utf16ToUtf8(name);
    EXPECT_THROW(ScriptCall(name, u"x"), AutomationError) << Utf16ToUtf8(name);
    EXPECT_THROW(FunctionCheckScript(name), AutomationError) << Utf16ToUtf8(name);
  }
  // No name: only the argument, evaluated without effect.
  EXPECT_NO_THROW(CheckPageFunctionName(u""));
}

}  // namespace
}  // namespace orv
