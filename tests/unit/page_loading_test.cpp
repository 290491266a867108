// The fallback over the servers while the shell is unconfigured, and the progress row.
#include "app/page_loading.h"

#include <gtest/gtest.h>

#include <vector>

namespace orv {
namespace {

using K = FallbackStep;

TEST(ServerFallback, TwoPassesWithOnePurgeThenTheUserIsAsked) {
  ServerFallback f;
  const std::vector<FallbackStep> expected = {
      {K::kNavigate, 1}, {K::kNavigate, 2}, {K::kPurgeAndNavigate, 0},
      {K::kNavigate, 1}, {K::kNavigate, 2}, {K::kAskUser, 2},
  };
  for (int round = 0; round < 2; ++round) {
    for (const FallbackStep& step : expected) EXPECT_EQ(f.OnFailedAttempt(), step);
    // Retry: six more attempts, again with one purge.
    EXPECT_EQ(f.Retry(), (FallbackStep{K::kNavigate, 0}));
  }
}

TEST(LoadProgress, GrowsToFiftyNineSquaresThenStartsAgain) {
  std::u16string row(1, kProgressSquare);
  for (int i = 0; i < 58; ++i) row = NextLoadProgress(row);
  EXPECT_EQ(row.size(), 59u);
  EXPECT_EQ(NextLoadProgress(row), std::u16string(1, kProgressSquare));
}

TEST(PlainAddress, DropsTheQueryTheFragmentAndTheCredentials) {
  const std::pair<const char*, const char*> cases[] = {
      {"http://a.example/apps/desk/index.html?t=10:00:00", "http://a.example/apps/desk/index.html"},
      {"http://a.example:8080/x#frag?no", "http://a.example:8080/x"},
      {"https://user:secret@a.example/x?token=1", "https://a.example/x"},
      {"http://a.example/path@with-at/x", "http://a.example/path@with-at/x"},
      {"", ""},
  };
  for (const auto& [address, plain] : cases) EXPECT_EQ(PlainAddress(address), plain) << address;
}

// The box and the log name the kind of failure and the address it happened at, never the
// query the address carries.
TEST(DescribeFailure, NamesTheKindAndTheAddress) {
  const std::string at = "http://127.0.0.1:1234/apps/desk/index.html";
  struct Case {
    PageAttempt attempt;
    std::string config_error;
    std::string box;
    std::string log;
  };
  const Case cases[] = {
      {{.outcome = PageAttempt::kConnectionRefused, .address = at + "?t=1"},
       "",
       at + " refused the connection",
       at + ": connection refused"},
      {{.outcome = PageAttempt::kNameNotResolved, .address = at},
       "",
       "The server name of " + at + " could not be resolved",
       at + ": name not resolved"},
      {{.outcome = PageAttempt::kTimedOut, .address = at},
       "",
       at + " did not answer in time",
       at + ": timed out"},
      {{.outcome = PageAttempt::kLoaded, .address = at, .http_status = 404},
       "",
       at + " answered with HTTP status 404",
       at + ": no orv, HTTP status 404"},
      {{.outcome = PageAttempt::kLoaded, .address = at, .http_status = 200},
       "",
       "The page at " + at + " has no configuration (no “orv”)",
       at + ": no orv, HTTP status 200"},
      {{.outcome = PageAttempt::kLoaded, .address = at, .http_status = 404, .config = u"1;x"},
       "bad item",
       "The configuration of the page at " + at + " is not valid: bad item",
       at + ": configuration not valid (bad item), HTTP status 404"},
      {{.outcome = PageAttempt::kFailed, .address = at, .detail = "TLS"},
       "",
       "Loading " + at + " failed: TLS",
       at + ": load failed (TLS)"},
  };
  for (const Case& c : cases) {
    FailedAttempt failed{c.attempt, c.config_error};
    EXPECT_EQ(DescribeFailure(failed), c.box);
    EXPECT_EQ(LogFailure(failed), c.log);
  }
}

}  // namespace
}  // namespace orv
