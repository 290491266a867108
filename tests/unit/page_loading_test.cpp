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

}  // namespace
}  // namespace orv
