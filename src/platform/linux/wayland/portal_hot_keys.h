// The program's hot keys on desktop shortcuts (see global_shortcuts.h): each registration
// binds the whole current set anew with the stored combinations turned into trigger texts, and
// a press comes back as the id it was registered under.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "platform/global_shortcuts.h"
#include "platform/shell_services.h"

namespace orv {

// The trigger text of a combination (stored modifier bits, the key's keysym name): modifiers
// in the order CTRL, ALT, SHIFT, LOGO joined with "+" before the key ("CTRL+ALT+q"); "" when the
// key has no name.
std::string ShortcutTriggerText(uint32_t modifiers, const std::string& key_name);

class PortalHotKeys final : public HotKeyHost {
 public:
  // `key_name` gives a virtual-key code's keysym name ("" for none); `describe` the words the
  // desktop shows for a hot-key id.
  PortalHotKeys(GlobalShortcuts& shortcuts, std::function<std::string(uint32_t)> key_name,
                std::function<std::string(int32_t)> describe);
  ~PortalHotKeys() override;
  PortalHotKeys(const PortalHotKeys&) = delete;
  PortalHotKeys& operator=(const PortalHotKeys&) = delete;

  // Binds the set with this combination added; true when the desktop gave it a key.
  bool Register(int32_t id, uint32_t modifiers, uint32_t virtual_key) override;
  // Forgets the registration at once (its presses are ignored from now on); the desktop's
  // binding goes with the next registration or when the program ends.
  bool Unregister(int32_t id) override;

 private:
  struct Entry {
    uint32_t modifiers = 0;
    uint32_t virtual_key = 0;
  };
  void OnActivated(const std::string& id);

  GlobalShortcuts& shortcuts_;
  std::function<std::string(uint32_t)> key_name_;
  std::function<std::string(int32_t)> describe_;
  std::map<int32_t, Entry> entries_;
};

}  // namespace orv
