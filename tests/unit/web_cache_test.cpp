// The web cache purge's choice of records, against a fake store of web data.
#include "services/web_cache.h"

#include <gtest/gtest.h>

#include "platform/linux/keys/hot_key_modifiers.h"

namespace orv {
namespace {

class FakeWebData final : public WebData {
 public:
  std::vector<std::string> names;
  std::vector<std::pair<std::vector<std::string>, bool>> removed;
  std::vector<std::string> RecordNames() override { return names; }
  void Remove(const std::vector<std::string>& n, bool cookies) override {
    removed.emplace_back(n, cookies);
  }
};

// Records that contain the domain (sub-domains and look-alikes), and the one it lies below.
TEST(WebCacheTest, SelectsRecordsThatContainTheDomain) {
  std::vector<std::string> names = {"app.example.com",     "example.com",
                                    "sub.app.example.com", "other.org",
                                    "APP.EXAMPLE.COM",     "app.example.com.evil.net"};
  EXPECT_EQ(SelectWebAppRecords(names, "app.example.com"),
            (std::vector<std::string>{"app.example.com", "example.com", "sub.app.example.com",
                                      "APP.EXAMPLE.COM", "app.example.com.evil.net"}));
  EXPECT_TRUE(SelectWebAppRecords(names, "").empty());
}

// The browser names its records by registrable domain: a host below one finds its record, and
// with it the data of its sibling hosts, which the record shares.
TEST(WebCacheTest, AHostFindsTheRecordOfItsRegistrableDomain) {
  std::vector<std::string> names = {"example.test", "ample.test", "other.test",
                                    "test",         "127.0.0.1",  "example.test.evil.net"};
  struct Case {
    std::string_view domain;
    std::vector<std::string> selected;
  } cases[] = {
      {"desk.example.test", {"example.test"}},
      {"a.b.desk.example.test", {"example.test"}},
      {"DESK.Example.TEST", {"example.test"}},
      {"example.test", {"example.test", "example.test.evil.net"}},
      {"desk.ample.test", {"ample.test"}},
      {"127.0.0.1", {"127.0.0.1"}},
      {"0.0.1", {"127.0.0.1"}},  // contained: kept from before
  };
  for (const Case& c : cases) {
    std::vector<std::string> got = SelectWebAppRecords(names, c.domain);
    EXPECT_EQ(got, c.selected) << c.domain;
  }
}

TEST(WebCacheTest, CookiesGoOnlyWhenAsked) {
  FakeWebData data;
  data.names = {std::string(WebAppDomain()), "other.org"};
  ClearWebCache(data, false);
  ClearWebCache(data, true);
  ClearWebCache(data, true, "desk.other.org");
  ASSERT_EQ(data.removed.size(), 3u);
  EXPECT_EQ(data.removed[0].first, std::vector<std::string>{std::string(WebAppDomain())});
  EXPECT_FALSE(data.removed[0].second);
  EXPECT_TRUE(data.removed[1].second);
  EXPECT_EQ(data.removed[2].first, std::vector<std::string>{"other.org"});
}

TEST(WebCacheTest, NothingOfTheApplicationNothingRemoved) {
  FakeWebData data;
  data.names = {"other.org"};
  ClearWebCache(data, true);
  EXPECT_TRUE(data.removed.empty());
}

TEST(HotKeyModifiersTest, StoredBitsMapToXMasks) {
  EXPECT_EQ(XModifiersForHotKey(1), 0x08u);
  EXPECT_EQ(XModifiersForHotKey(2 | 4), 0x05u);
  EXPECT_EQ(XModifiersForHotKey(8), 0x40u);
  EXPECT_EQ(XModifiersForHotKey(0x4000 | 1), 0x08u);
}

TEST(HotKeyModifiersTest, LockVariantsCoverEveryCombinationOnce) {
  uint32_t out[8];
  EXPECT_EQ(LockVariants(0x02, 0x10, 0, out), 4u);  // Scroll Lock is no modifier
  EXPECT_EQ(std::vector<uint32_t>(out, out + 4), (std::vector<uint32_t>{0, 0x02, 0x10, 0x12}));
  EXPECT_EQ(LockVariants(0x02, 0x10, 0x20, out), 8u);
}

}  // namespace
}  // namespace orv
