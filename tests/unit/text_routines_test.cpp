// SplitText, the two integer readers and the scrambling routines.
#include <gtest/gtest.h>

#include "shared/automation_error.h"
#include "shared/utf16.h"
#include "services/integers.h"
#include "services/scramble.h"
#include "services/split_text.h"

namespace orv {
namespace {

using Items = std::vector<std::u16string>;

// A separator at the end closes the last piece instead of opening a new one: "a,,b," gives "a", ""
// and "b", and ",," gives two empty pieces, not three. Empty text gives no pieces at all, while an
// empty separator leaves non-empty text whole. The separator matches as one unit and with case, so
// "A;a" split at "a" keeps its capital.
TEST(SplitText, KeepsInnerAndLeadingEmptyPiecesButNoTrailingOne) {
  const struct {
    std::u16string text, sep;
    Items items;
  } cases[] = {
      {u"a,,b,", u",", {u"a", u"", u"b"}},
      {u",a", u",", {u"", u"a"}},
      {u"abc", u",", {u"abc"}},
      {u"", u",", {}},
      {u",", u",", {u""}},
      {u",,", u",", {u"", u""}},
      {u"1,,2", u",,", {u"1", u"2"}},
      {u"a,b", u"", {u"a,b"}},
      {u"", u"", {}},
      {u"x#-#-#12", u"#-#-#", {u"x", u"12"}},
      {u"A;a", u"a", {u"A;"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SplitText(c.text, c.sep), c.items) << Utf16ToUtf8(c.text);
  }
}

// Leading spaces, a sign and a "$" or "0x" prefix are accepted, but a trailing space is refused.
// Hexadecimal may fill all 32 bits, so "$FFFFFFFF" is -1, whereas decimal 2147483648, one above
// the maximum, gives no value.
TEST(ReadInteger, StrictAcceptsOnlyWholeNumbers) {
  const std::pair<std::u16string, std::optional<int32_t>> cases[] = {
      {u"12", 12},
      {u"  -7", -7},
      {u"+3", 3},
      {u"$1F", 31},
      {u"0x10", 16},
      {u"-$10", -16},
      {u"$FFFFFFFF", -1},
      {u"2147483647", 2147483647},
      {u"-2147483648", std::numeric_limits<int32_t>::min()},
      {u"2147483648", std::nullopt},
      {u"", std::nullopt},
      {u"  ", std::nullopt},
      {u"12 ", std::nullopt},
      {u"1.5", std::nullopt},
      {u"abc", std::nullopt},
      {u"0x", std::nullopt},
      {u"-", std::nullopt},
  };
  for (const auto& [text, value] : cases) {
    EXPECT_EQ(ReadIntStrict(text), value) << Utf16ToUtf8(text);
  }
}

// The one reader of integer items: a page sees these texts in `error.message`.
TEST(ReadInteger, ItemsOfAListAreReadStrictlyWithThePagesErrorTexts) {
  // Index 3 exists but is empty and fails as a number; index 4 equals the size and fails as a
  // bounds error.
  const Items items = {u"$1F", u" -2", u"3x", u""};
  EXPECT_EQ(ReadIntItem(items, 0), 31);
  EXPECT_EQ(ReadIntItem(items, 1), -2);
  const std::pair<size_t, std::string> failures[] = {
      {2, "'3x' is not a valid integer value"},
      {3, "'' is not a valid integer value"},
      {4, "List index out of bounds (4)"},
  };
  for (const auto& [index, message] : failures) {
    try {
      ReadIntItem(items, index);
      // Without this line a call that returns normally would pass unnoticed, since the checks sit
      // in the handler.
      ADD_FAILURE() << "no error for item " << index;
    } catch (const AutomationError& e) {
      EXPECT_EQ(e.status(), kUnexpected);
      EXPECT_EQ(std::string(e.what()), message);
    }
  }
  EXPECT_EQ(ListItem(items, 2), u"3x");
  EXPECT_THROW(ListItem({}, 0), AutomationError);
}

// Long input is cut, not wrapped: eleven nines give the nine-digit 999999999, and "$FFFFFFFF0"
// gives -1, the value of its first eight digits.
TEST(ReadInteger, LenientTakesTheLeadingDigitsAndNeverFails) {
  const std::pair<std::u16string, int32_t> cases[] = {
      {u"12", 12},
      {u"12abc", 12},
      {u"abc", 0},
      {u"", 0},
      {u" -5x", -5},
      {u"$10", 16},
      {u"3.9", 3},
      {u"12 ", 12},
      {u"-", 0},
      {u"99999999999", 999999999},
      // A hexadecimal prefix reads hexadecimal digits up to the first other character.
      {u"$1x", 1},
      {u"0x1z", 1},
      {u"-$1Fg", -31},
      {u"0xg", 0},
      {u"$", 0},
      {u"$FFFFFFFF0", -1},
      {u" 0X7fz", 127},
  };
  for (const auto& [text, value] : cases) {
    EXPECT_EQ(ReadIntLenient(text), value) << Utf16ToUtf8(text);
  }
}

TEST(Scramble, RoundTripsAndStopsAtTheFirstNul) {
  // The last character is a surrogate pair, so equal sizes show that the routine maps unit by
  // unit.
  std::u16string text = u"abc 中文 😀";
  std::u16string scrambled = ScrambleText(text);
  ASSERT_EQ(scrambled.size(), text.size());
  EXPECT_NE(scrambled, text);
  EXPECT_EQ(scrambled[0], static_cast<char16_t>(u'a' + kScrambleOffset));
  EXPECT_EQ(UnscrambleText(scrambled), text);

  // The units after the NUL come back as they were: "b" stays "b".
  std::u16string with_nul{u'a', u'\0', u'b'};
  std::u16string s = ScrambleText(with_nul);
  EXPECT_EQ(s[1], u'\0');
  EXPECT_EQ(s[2], u'b');
}

TEST(Scramble, CommonTextStaysOutOfTheSurrogateRange) {
  auto in_surrogates = [](char16_t u) { return u >= 0xD800 && u <= 0xDFFF; };
  for (auto [lo, hi] : {std::pair{0x20, 0x7E},
                        {0x3000, 0x30FF},
                        {0x4E00, 0x9FFF},
                        {0xAC00, 0xD7A3},
                        {0xFF00, 0xFFEF}}) {
    // A scrambled unit in the surrogate range would be a lone half of a pair. The assertion ends
    // the test at the first such unit, not reporting thousands.
    for (int u = lo; u <= hi; ++u) {
      ASSERT_FALSE(in_surrogates(ScrambleText(std::u16string(1, char16_t(u)))[0])) << u;
    }
  }
}

// "abc" is 97 + 98 + 99 = 294, and a NUL ends the sum, leaving 97 for the lone "a".
TEST(TextChecksum, SumsUnitsUpToNulAndWraps) {
  EXPECT_EQ(TextChecksum(u"abc"), 294);
  EXPECT_EQ(TextChecksum(u""), 0);
  EXPECT_EQ(TextChecksum(std::u16string{u'a', u'\0', u'b'}), 97);
  // 40000 units of 0xFFFF: 2621400000 wraps to a negative 32-bit number.
  EXPECT_EQ(TextChecksum(std::u16string(40000, char16_t(0xFFFF))),
            static_cast<int32_t>(2621400000u));
}

}  // namespace
}  // namespace orv
