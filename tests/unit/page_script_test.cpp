// Script texts of calls into the page.
#include "bridge/page_script.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace orv
