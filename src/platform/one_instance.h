// One running program per user and display: a later start hands its request to the running one
// and ends.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace orv {

// The running program's end of the channel: the requests of later starts arrive here, on the
// main loop. A request is one line of words separated by spaces, its first word the command
// ("activate"); the handler returns whether it was done, which the later start is told.
class InstanceListener {
 public:
  virtual ~InstanceListener() = default;
  std::function<bool(const std::string& request)> on_request;
};

struct InstanceClaim {
  enum class Outcome {
    kFirst,        // no program of this user runs on this display: `listener` listens now
    kHandedOver,   // the running program took the request and did it
    kRefused,      // the running program took the request and did not do it
    kNoAnswer,     // a program runs but did not answer in time
    kUnavailable,  // no private place for the channel: this start runs on its own
    kNoDisplay,    // no display named: nothing to share
  };
  Outcome outcome = Outcome::kUnavailable;
  std::unique_ptr<InstanceListener> listener;
};

// Looks for the running program of this user on this display (the X display the window goes
// to) and hands it `request`; when there is none, this program becomes the one that listens.
InstanceClaim ClaimInstance(const std::string& request);

}  // namespace orv
