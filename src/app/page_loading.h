// Page loading before the shell is configured: the fallback over the three servers and the
// progress row of the start panel.
#pragma once

#include <string>

namespace orv {

// What to do after a load that gave no configuration.
struct FallbackStep {
  enum Kind {
    kNavigate,         // load ServerList[server]
    kPurgeAndNavigate, // purge the web application's cached data (cookies too), reset the
                       // progress row, then load ServerList[server]
    kAskUser,          // show the network failure box
  };
  Kind kind;
  int server;
  friend bool operator==(const FallbackStep&, const FallbackStep&) = default;
};

// Attempts run: server 0 (or the stored start URL), 1, 2, purge, 0, 1, 2, then the user is
// asked; Retry starts the same sequence again.
class ServerFallback {
 public:
  FallbackStep OnFailedAttempt();
  // The user answered Retry: reset the progress row and load ServerList[0].
  FallbackStep Retry();

  int ServerIndex = 0;
  bool CacheCleared = false;
};

// The progress row after one more load-progress notification: a square is added, and a row
// that would reach 60 squares starts again at one.
std::u16string NextLoadProgress(const std::u16string& row);

inline constexpr char16_t kProgressSquare = u'\u25AA';

}  // namespace orv
