/*
 * Runs the settings functions against a real SQLite file in a temporary folder made afresh for
 * each fixture test. A write joins the text, a separator and a checksum, scrambles the result and
 * stores it under one key; a read undoes this and gives the empty text when the value is absent or
 * fails its check. Several tests therefore go round these functions and use the hive directly, to
 * see the raw form or to plant altered data. A value of a non-text type is the exception: reading
 * it throws.
 */
#include "services/settings_store.h"

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/linux/system/sqlite_hive.h"
#include "services/scramble.h"
#include "shared/automation_error.h"
#include "shared/utf16.h"

namespace orv {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// The settings store over a real store file in a folder of its own.
class SettingsStoreTest : public ::testing::Test {
 protected:
  // mkdtemp writes the final name over the X's, so it needs the string's own writable buffer.
  // `dir_` is set only once the folder exists; TearDown runs even after a failed SetUp and relies
  // on that to know whether there is anything to remove.
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "orv-settings-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    hive_ = SqliteHive::Open(dir_ + "/settings.db");
    ASSERT_NE(hive_, nullptr);
  }
  // The hive goes first so that the database is closed before its files are deleted. The
  // error_code overload keeps a failed removal from throwing.
  void TearDown() override {
    hive_.reset();
    std::error_code ignored;
    if (!dir_.empty()) fs::remove_all(dir_, ignored);
  }

  // The stored data of a setting, unscrambled.
  std::u16string StoredPlain(std::u16string_view name) {
    auto value = hive_->GetValue(kSettingsKey, name);
    return value ? UnscrambleText(value->data) : u"(absent)";
  }

  std::string dir_;
  std::unique_ptr<SqliteHive> hive_;
};

TEST_F(SettingsStoreTest, WrittenTextReadsBack) {
  const std::u16string texts[] = {
      u"plain ASCII text",
      u"漢字とかなと한국어",
      u"emoji 😀👍🏽 and more",
      u"",
      u"tab\tnewline\n quote\" backslash\\",
      std::u16string(5000, u'z'),
  };
  for (const auto& text : texts) {
    SCOPED_TRACE(Utf16ToUtf8(text));
    // The same name is used for each text, so every turn after the first also checks that an old
    // value is replaced, a long one by a short one included.
    ASSERT_TRUE(WriteSetting(*hive_, u"Name", text));
    EXPECT_EQ(ReadSetting(*hive_, u"Name"), text);
  }
}

// The number after the separator for "abc" is 97 + 98 + 99 = 294, the sum of its code units. Empty
// text is stored as a separator and 0, so it is not an empty value in the store.
TEST_F(SettingsStoreTest, StoredFormIsTextSeparatorAndChecksumScrambled) {
  struct Case {
    std::u16string text;
    std::u16string stored;
  };
  const Case cases[] = {{u"abc", u"abc#-#-#294"}, {u"", u"#-#-#0"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.text));
    ASSERT_TRUE(WriteSetting(*hive_, u"Form", c.text));
    auto value = hive_->GetValue(kSettingsKey, u"Form");
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(value->type, HiveValueType::kString);
    EXPECT_NE(value->data, c.stored);  // not kept in the clear
    EXPECT_EQ(UnscrambleText(value->data), c.stored);
  }
}

// With the separator appended by the write, each stored form holds it at least twice. The write
// still returns true; it is the read that gives the empty text.
TEST_F(SettingsStoreTest, TextHoldingTheSeparatorIsWrittenButReadsEmpty) {
  for (const std::u16string text : {u"#-#-#", u"before#-#-#after", u"x#-#-#1#-#-#2"}) {
    SCOPED_TRACE(Utf16ToUtf8(text));
    EXPECT_TRUE(WriteSetting(*hive_, u"Sep", text));
    EXPECT_EQ(ReadSetting(*hive_, u"Sep"), u"");
  }
}

TEST_F(SettingsStoreTest, NeverWrittenNameReadsEmpty) {
  EXPECT_EQ(ReadSetting(*hive_, u"Nothing"), u"");  // not even the key exists
  // This creates the key, so the next read covers a missing name under an existing key.
  ASSERT_TRUE(WriteSetting(*hive_, u"Other", u"x"));
  EXPECT_EQ(ReadSetting(*hive_, u"Nothing"), u"");
}

TEST_F(SettingsStoreTest, AlteredStoredValueReadsEmpty) {
  const std::u16string text = u"some setting";
  struct Case {
    const char* where;
    // A function rather than a fixed index, because the place of the last checksum digit depends
    // on the stored length.
    size_t (*position)(size_t size);
  };
  // The text has 12 units, 0 to 11, so index 5 is the "s" of "setting" and index 12 is the first
  // unit of the separator. Scrambling works unit by unit, so these places hold in the stored data
  // too.
  const Case cases[] = {
      {"first unit", [](size_t) -> size_t { return 0; }},
      {"unit in the middle of the text", [](size_t) -> size_t { return 5; }},
      {"separator", [](size_t) -> size_t { return 12; }},
      {"last checksum digit", [](size_t size) -> size_t { return size - 1; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    // Writing afresh in each turn means that just one unit is wrong at a time.
    ASSERT_TRUE(WriteSetting(*hive_, u"Guarded", text));
    auto value = hive_->GetValue(kSettingsKey, u"Guarded");
    ASSERT_TRUE(value.has_value());
    std::u16string& data = value->data;
    size_t at = c.position(data.size());
    data[at] = static_cast<char16_t>(data[at] + 1);
    ASSERT_TRUE(hive_->SetValue(kSettingsKey, u"Guarded", *value));
    EXPECT_EQ(ReadSetting(*hive_, u"Guarded"), u"");
  }
}

TEST_F(SettingsStoreTest, AValueThatWouldEndAtANulIsRefusedAndTheOldOneKept) {
  // Stored text ends at its first NUL unit: a NUL of the page's own, or a unit that scrambles
  // to one, would be read back cut short (as "" once the checksum is gone).
  const std::u16string scrambles_to_nul(1, static_cast<char16_t>(0x10000 - kScrambleOffset));
  ASSERT_TRUE(WriteSetting(*hive_, u"Nul", u"kept"));
  // The s suffix keeps the length of the literals; without it u"a\0b" would shrink to "a" and be
  // accepted.
  for (const std::u16string& value :
       {u"a\0b"s, u"\0"s, scrambles_to_nul + u"tail", scrambles_to_nul}) {
    EXPECT_FALSE(WriteSetting(*hive_, u"Nul", value)) << value.size();
    EXPECT_EQ(ReadSetting(*hive_, u"Nul"), u"kept");
  }
  // Everything else round-trips, the units beside the NUL one included.
  const std::u16string near(1, static_cast<char16_t>(0x10001 - kScrambleOffset));
  ASSERT_TRUE(WriteSetting(*hive_, u"Nul", near + u"tail"));
  EXPECT_EQ(ReadSetting(*hive_, u"Nul"), near + u"tail");
}

// Case is ignored beyond ASCII as well, as the umlaut and the Greek letter show. Writing under the
// other spelling replaces the value instead of adding a second, so one delete removes it for both.
TEST_F(SettingsStoreTest, NamesDifferingOnlyInCaseAreOneSetting) {
  struct Case {
    std::u16string name;
    std::u16string other_case;
  };
  const Case cases[] = {{u"Theme", u"tHEME"}, {u"ÄBC", u"äbc"}, {u"Ωmega", u"ωMEGA"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.name));
    ASSERT_TRUE(WriteSetting(*hive_, c.name, u"one"));
    EXPECT_EQ(ReadSetting(*hive_, c.other_case), u"one");
    ASSERT_TRUE(WriteSetting(*hive_, c.other_case, u"two"));
    EXPECT_EQ(ReadSetting(*hive_, c.name), u"two");
    EXPECT_TRUE(DeleteSetting(*hive_, c.other_case));
    EXPECT_EQ(ReadSetting(*hive_, c.name), u"");
  }
}

// Deleting counts as done when the name is not there, even before the key exists. ClearSettings
// differs: it returns false when there is no key to remove.
TEST_F(SettingsStoreTest, DeleteSettingRemovesAndAcceptsMissingNames) {
  EXPECT_TRUE(DeleteSetting(*hive_, u"Missing"));  // no key at all yet
  ASSERT_TRUE(WriteSetting(*hive_, u"Present", u"x"));
  EXPECT_TRUE(DeleteSetting(*hive_, u"Missing"));
  EXPECT_TRUE(DeleteSetting(*hive_, u"Present"));
  EXPECT_FALSE(hive_->ValueExists(kSettingsKey, u"Present"));
  EXPECT_EQ(ReadSetting(*hive_, u"Present"), u"");
}

TEST_F(SettingsStoreTest, ClearSettingsRemovesTheKeyOnce) {
  ASSERT_TRUE(WriteSetting(*hive_, u"A", u"1"));
  ASSERT_TRUE(WriteSetting(*hive_, u"B", u"2"));
  EXPECT_TRUE(ClearSettings(*hive_));
  EXPECT_EQ(ReadSetting(*hive_, u"A"), u"");
  EXPECT_EQ(ReadSetting(*hive_, u"B"), u"");
  EXPECT_FALSE(hive_->KeyExists(kSettingsKey));
  // Only the settings key itself goes; its parent stays.
  EXPECT_TRUE(hive_->KeyExists(u"Software"));
  EXPECT_FALSE(ClearSettings(*hive_));

  // Writing afterwards makes the key again.
  ASSERT_TRUE(WriteSetting(*hive_, u"A", u"again"));
  EXPECT_EQ(ReadSetting(*hive_, u"A"), u"again");
  EXPECT_EQ(ReadSetting(*hive_, u"B"), u"");
}

TEST_F(SettingsStoreTest, ValueOfAnotherTypeThanTextIsAnError) {
  struct Case {
    HiveValueType type;
    std::u16string data;
  };
  const Case cases[] = {{HiveValueType::kDword, u"\x07\0\0\0"s},
                        {HiveValueType::kBinary, u"\x01\x02"}};
  // No WriteSetting has run here to make the key, so it is created by hand before values are
  // planted in it.
  ASSERT_TRUE(hive_->CreateKey(kSettingsKey));
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.type));
    ASSERT_TRUE(hive_->SetValue(kSettingsKey, u"Count", HiveValue{c.type, c.data}));
    try {
      ReadSetting(*hive_, u"Count");
      // Reached only if the read returned normally, which would otherwise pass unnoticed.
      ADD_FAILURE() << "no error";
    } catch (const AutomationError& e) {
      EXPECT_STREQ(e.what(), "Invalid data type for 'Count'");
      EXPECT_EQ(e.status(), kUnexpected);
    }
  }
}

TEST_F(SettingsStoreTest, ExpandableTextIsReadLikeText) {
  ASSERT_TRUE(WriteSetting(*hive_, u"Path", u"%HOME%"));
  auto value = hive_->GetValue(kSettingsKey, u"Path");
  ASSERT_TRUE(value.has_value());
  // Only the type changes; the data stays scrambled with its checksum. The read also leaves
  // "%HOME%" unexpanded.
  value->type = HiveValueType::kExpandString;
  ASSERT_TRUE(hive_->SetValue(kSettingsKey, u"Path", *value));
  EXPECT_EQ(ReadSetting(*hive_, u"Path"), u"%HOME%");
}

TEST_F(SettingsStoreTest, SettingsOutliveTheHiveObject) {
  ASSERT_TRUE(WriteSetting(*hive_, u"Lasting", u"still here"));
  // The new hive is opened before the assignment destroys the old one, so for a moment both have
  // the file open.
  hive_ = SqliteHive::Open(dir_ + "/settings.db");
  ASSERT_NE(hive_, nullptr);
  EXPECT_EQ(ReadSetting(*hive_, u"lasting"), u"still here");
}

// Without a usable store the calls report failure by their results, false or the empty text, and
// do not throw.
TEST(SettingsStoreUnavailableTest, NothingIsWrittenOrFound) {
  UnavailableHive hive;
  EXPECT_FALSE(WriteSetting(hive, u"Name", u"x"));
  EXPECT_EQ(ReadSetting(hive, u"Name"), u"");
  EXPECT_FALSE(ClearSettings(hive));
}

}  // namespace
}  // namespace orv
