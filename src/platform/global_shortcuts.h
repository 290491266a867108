// Shortcuts the desktop binds and reports on the program's behalf (in a Wayland session the
// program cannot grab keys itself): the program asks for a set, the desktop says which key each
// one got, and reports presses.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orv {

struct ShortcutRequest {
  std::string id;
  // What the shortcut does, in words the desktop shows the user.
  std::string description;
  // The wished-for key in the desktop's trigger text ("ALT+q"); the desktop may give another.
  std::string preferred_trigger;
};

class GlobalShortcuts {
 public:
  virtual ~GlobalShortcuts() = default;
  // Replaces the bound set with `shortcuts` (an empty set releases them all). For each id the
  // desktop's description of the key it got ("" when it got none); nothing when the desktop
  // refused or did not answer.
  virtual std::optional<std::map<std::string, std::string>> Bind(
      const std::vector<ShortcutRequest>& shortcuts) = 0;
  // Called when the key of a bound shortcut is pressed.
  std::function<void(const std::string& id)> on_activated;
};

}  // namespace orv
