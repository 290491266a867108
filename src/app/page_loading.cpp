#include "app/page_loading.h"

namespace orv {

FallbackStep ServerFallback::OnFailedAttempt() {
  if (ServerIndex < 2) {
    ++ServerIndex;
    return {FallbackStep::kNavigate, ServerIndex};
  }
  if (!CacheCleared) {
    CacheCleared = true;
    ServerIndex = 0;
    return {FallbackStep::kPurgeAndNavigate, 0};
  }
  return {FallbackStep::kAskUser, ServerIndex};
}

FallbackStep ServerFallback::Retry() {
  ServerIndex = 0;
  CacheCleared = false;
  return {FallbackStep::kNavigate, 0};
}

std::u16string NextLoadProgress(const std::u16string& row) {
  std::u16string next = row + kProgressSquare;
  if (next.size() == 60) return std::u16string(1, kProgressSquare);
  return next;
}

}  // namespace orv
