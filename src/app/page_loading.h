// Page loading before the shell is configured: the fallback over the three servers and the
// progress row of the start panel.
#pragma once

#include <string>
#include <string_view>

#include "platform/page_attempt.h"

namespace orv {

// What to do after a load that gave no configuration.
struct FallbackStep {
  enum Kind {
    kNavigate,          // load ServerList[server]
    kPurgeAndNavigate,  // purge the web application's cached data (cookies too), reset the
                        // progress row, then load ServerList[server]
    kAskUser,           // show the network failure box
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

// A start attempt that gave no configuration: how its load ended and, for a page whose `orv`
// could not be applied, why.
struct FailedAttempt {
  PageAttempt attempt;
  std::string config_error;
};

// The address as the box and the log name it: without the query and fragment (the start time,
// or whatever a stored start address carries) and without a user name or password.
std::string PlainAddress(std::string_view address);

// What failed, in the user's language (UTF-8) for the start-failure box.
std::string DescribeFailure(const FailedAttempt& failed);
// The same in English for the log: the kind, the address, the status and the engine's words.
std::string LogFailure(const FailedAttempt& failed);

}  // namespace orv
