// One program per user and display: a second start brings the running program's window to the
// front and ends.
#pragma once

#include <memory>
#include <optional>

#include "platform/desktop.h"
#include "platform/one_instance.h"

namespace orv {

class TFmMain;

class OneInstance {
 public:
  // Asks the running program, if there is one, to bring its window forward. The exit status
  // when this start ends here (0 once the running program has done it), nothing when this
  // program is the one to run.
  std::optional<int> HandOver();
  // From now on the requests of later starts reach `form`: "activate" shows the window (from
  // the tray, from a minimised or the small mode) and brings it to the front.
  void Serve(TFmMain& form, Desktop& desktop);

 private:
  std::unique_ptr<InstanceListener> listener_;
};

}  // namespace orv
