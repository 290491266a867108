/*
 * Checks how a Variant turns into text and into a 32-bit integer, and how text passes between
 * UTF-16 and UTF-8. Most tests walk a table of inputs and expected results; the texts of doubles
 * come from a data file read at run time. A refused conversion throws an AutomationError, and its
 * status tells a type mismatch from an overflow.
 */
#include "shared/variant.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <limits>
#include <string>

#include "shared/automation_error.h"
#include "shared/utf16.h"

namespace orv {
namespace {

struct TextCase {
  Variant value;
  std::u16string text;
};

TEST(VariantToText, StandardConversions) {
  // Currency counts ten-thousandths: 15000 is 1.5 and -5 is -0.0005, with trailing zeros dropped,
  // so 20000 is "2".
  const TextCase cases[] = {
      {Variant(), u""},
      {Variant(true), u"True"},
      {Variant(false), u"False"},
      {Variant(int32_t{0}), u"0"},
      {Variant(int32_t{-42}), u"-42"},
      {Variant(std::numeric_limits<int32_t>::min()), u"-2147483648"},
      {Variant(std::numeric_limits<double>::quiet_NaN()), u"NaN"},
      {Variant(-std::numeric_limits<double>::infinity()), u"-Infinity"},
      {Variant(Currency{15000}), u"1.5"},
      {Variant(Currency{-5}), u"-0.0005"},
      {Variant(Currency{20000}), u"2"},
      {Variant(u"abc"), u"abc"},
      {Variant(ObjectRef{u"[object Object]"}), u"[object Object]"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.value.ToText(), c.text) << Utf16ToUtf8(c.text);
  }
}

// Numbers as script's String(x) writes them: the table is checked against the real page by
// tests/integration/test_page_values.py.
TEST(VariantToText, NumbersAsScriptWritesThem) {
  std::ifstream table(ORV_TEST_DATA_DIR "/number_texts.tsv");
  ASSERT_TRUE(table.good());
  int rows = 0;
  for (std::string line; std::getline(table, line);) {
    if (line.empty() || line[0] == '#') continue;
    size_t tab = line.find('\t');
    ASSERT_NE(tab, std::string::npos) << line;
    // The first column is parsed to a double; everything after the first tab must match exactly.
    double value = std::strtod(line.substr(0, tab).c_str(), nullptr);
    EXPECT_EQ(Utf16ToUtf8(Variant(value).ToText()), line.substr(tab + 1)) << line;
    ++rows;
  }
  // A table with nothing but comments would otherwise pass without comparing anything.
  EXPECT_GT(rows, 10);
}

TEST(VariantToText, NullIsATypeMismatch) {
  try {
    Variant::Null().ToText();
    FAIL() << "no error";
  } catch (const AutomationError& e) {
    EXPECT_EQ(e.status(), kDispTypeMismatch);
  }
}

TEST(VariantToInt32, RoundsHalvesToEvenAndReadsNumericText) {
  // Halves go to the even neighbour whatever the source type: 2.5, Currency 25000 and "2.5" all
  // give 2, while Currency 35000 and "3.5" give 4. True is -1, and spaces around numeric text are
  // ignored.
  const std::pair<Variant, int32_t> cases[] = {
      {Variant(), 0},
      {Variant(true), -1},
      {Variant(int32_t{7}), 7},
      {Variant(0.5), 0},
      {Variant(1.5), 2},
      {Variant(2.5), 2},
      {Variant(-2.5), -2},
      {Variant(2.6), 3},
      {Variant(Currency{25000}), 2},
      {Variant(Currency{35000}), 4},
      {Variant(Currency{-15000}), -2},
      {Variant(u"5"), 5},
      {Variant(u"  -12 "), -12},
      {Variant(u"2.5"), 2},
      {Variant(u"3.5"), 4},
      {Variant(u"1e2"), 100},
  };
  for (const auto& [value, expected] : cases) {
    // ToText throws for Null, so a Null row here would break its own failure message.
    EXPECT_EQ(value.ToInt32(), expected) << Utf16ToUtf8(value.ToText());
  }
}

TEST(VariantToInt32, RefusesWhatIsNoNumber) {
  // An empty string is a mismatch although an Empty value reads as 0. Overflow is reported for
  // numbers and numeric text alike.
  const std::pair<Variant, int32_t> cases[] = {
      {Variant::Null(), kDispTypeMismatch},
      {Variant(u"abc"), kDispTypeMismatch},
      {Variant(u""), kDispTypeMismatch},
      {Variant(u"5x"), kDispTypeMismatch},
      {Variant(ObjectRef{u"x"}), kDispTypeMismatch},
      {Variant(3e9), kDispOverflow},
      {Variant(u"-3000000000"), kDispOverflow},
  };
  for (const auto& [value, status] : cases) {
    try {
      value.ToInt32();
      // Prints the type, not the text: ToText on the Null row would throw the very status expected
      // below, and the failure would be lost.
      ADD_FAILURE() << "no error for type " << static_cast<int>(value.type());
    } catch (const AutomationError& e) {
      EXPECT_EQ(e.status(), status);
    }
  }
}

// Null answers false here instead of throwing as it does in ToText.
TEST(VariantEqualsEmptyText, OnlyEmptyAndTheEmptyString) {
  EXPECT_TRUE(Variant().EqualsEmptyText());
  EXPECT_TRUE(Variant(u"").EqualsEmptyText());
  EXPECT_FALSE(Variant(u" ").EqualsEmptyText());
  EXPECT_FALSE(Variant(int32_t{0}).EqualsEmptyText());
  EXPECT_FALSE(Variant(false).EqualsEmptyText());
  EXPECT_FALSE(Variant::Null().EqualsEmptyText());
}

TEST(Utf16, LoneSurrogatesSurviveTheRoundTripThroughUtf8) {
  const std::u16string texts[] = {u"plain", u"中文 😀", std::u16string(1, char16_t(0xD800)),
                                  std::u16string{u'a', char16_t(0xDC00), u'b'},
                                  std::u16string(3, u'\0')};
  for (const auto& t : texts) EXPECT_EQ(Utf8ToUtf16(Utf16ToUtf8(t)), t);
  // The literal is split because "a" is a hexadecimal digit and would otherwise join the \xFF
  // escape. The stray byte and the cut-off sequence each become U+FFFD.
  EXPECT_EQ(Utf8ToUtf16("\xFF"
                        "a\xC3"),
            u"\uFFFDa\uFFFD");
  EXPECT_EQ(Utf8ToUtf16("\xC0\xAF"), u"\uFFFD\uFFFD");  // overlong '/'
}

}  // namespace
}  // namespace orv
