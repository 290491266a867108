/*
 * Keeps the registered combinations in entries_ and hands the whole set to the desktop on each
 * Register. Numeric ids travel as texts, 7 as "hotkey7", and OnActivated finds the number again by
 * comparing these texts. Unregister only changes entries_, which is enough to silence a key.
 */
#include "platform/linux/wayland/portal_hot_keys.h"

#include <string>
#include <vector>

namespace orv {

namespace {

std::string IdText(int32_t id) {
  return "hotkey" + std::to_string(id);
}

}  // namespace

std::string ShortcutTriggerText(uint32_t modifiers, const std::string& key_name) {
  if (key_name.empty()) return {};
  std::string text;
  if (modifiers & kModControl) text += "CTRL+";
  if (modifiers & kModAlt) text += "ALT+";
  if (modifiers & kModShift) text += "SHIFT+";
  if (modifiers & kModWin) text += "LOGO+";
  return text + key_name;
}

PortalHotKeys::PortalHotKeys(GlobalShortcuts& shortcuts,
                             std::function<std::string(uint32_t)> key_name,
                             std::function<std::string(int32_t)> describe)
    : shortcuts_(shortcuts), key_name_(std::move(key_name)), describe_(std::move(describe)) {
  // The callback holds `this`, so the destructor has to clear it; `shortcuts` must outlive this
  // object.
  shortcuts_.on_activated = [this](const std::string& id) { OnActivated(id); };
}

PortalHotKeys::~PortalHotKeys() {
  shortcuts_.on_activated = nullptr;
}

bool PortalHotKeys::Register(int32_t id, uint32_t modifiers, uint32_t virtual_key) {
  // Checked before entries_ changes, so a key without a name leaves the set and the desktop's
  // binding untouched.
  if (ShortcutTriggerText(modifiers, key_name_(virtual_key)).empty()) return false;
  entries_[id] = Entry{modifiers, virtual_key};
  std::vector<ShortcutRequest> set;
  for (const auto& [entry_id, entry] : entries_) {
    set.push_back({IdText(entry_id), describe_(entry_id),
                   ShortcutTriggerText(entry.modifiers, key_name_(entry.virtual_key))});
  }
  std::optional<std::map<std::string, std::string>> bound = shortcuts_.Bind(set);
  if (bound) {
    // Only the new id decides the result, although the whole set was bound; an empty trigger means
    // it got no key.
    auto it = bound->find(IdText(id));
    if (it != bound->end() && !it->second.empty()) return true;
  }
  entries_.erase(id);
  return false;
}

bool PortalHotKeys::Unregister(int32_t id) {
  return entries_.erase(id) > 0;
}

void PortalHotKeys::OnActivated(const std::string& id) {
  for (const auto& [entry_id, entry] : entries_) {
    if (IdText(entry_id) == id) {
      // Copied: the handler may register the keys anew.
      const int32_t pressed = entry_id;
      if (on_hot_key) on_hot_key(pressed);
      return;
    }
  }
}

}  // namespace orv
