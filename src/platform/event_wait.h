// Waiting on the program's one thread while its own events go on being handled (clipboard
// requests of other programs among them).
#pragma once

namespace orv {

class EventWait {
 public:
  virtual ~EventWait() = default;
  // Returns after the given number of milliseconds.
  virtual void Wait(int milliseconds) = 0;
};

}  // namespace orv
