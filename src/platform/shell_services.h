// What keeps the shell at hand on the desktop: system-wide hot keys, the tray icon, the
// per-user autostart entry and the browser's stored web data.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orv {

// The stored hot-key modifier bits, as pages and the settings give them.
inline constexpr uint32_t kModAlt = 1;
inline constexpr uint32_t kModControl = 2;
inline constexpr uint32_t kModShift = 4;
inline constexpr uint32_t kModWin = 8;  // Super

// System-wide hot keys. Modifiers are the stored bits above and keys virtual-key codes (see
// platform/linux/virtual_keys.h).
class HotKeyHost {
 public:
  virtual ~HotKeyHost() = default;
  // Registers the combination under the id; false when it cannot be had (another program
  // holds it, or the key has no counterpart on this keyboard).
  virtual bool Register(int32_t id, uint32_t modifiers, uint32_t virtual_key) = 0;
  // Removes the registration of the id; false when there was none.
  virtual bool Unregister(int32_t id) = 0;
  // Called with the id a combination was registered under when it is pressed; a press of a
  // combination registered under several ids is reported once for each, in the order of the ids.
  std::function<void(int32_t id)> on_hot_key;
};

struct TrayMenuItem {
  std::u16string label;
  std::function<void()> activate;
};

// The notification-area icon.
class TrayIcon {
 public:
  virtual ~TrayIcon() = default;
  // Shows the icon; nothing when it is shown already.
  virtual void Add() = 0;
  virtual void Remove() = 0;
  virtual bool IsAdded() const = 0;
  // Whether the desktop has a notification area that shows the icon now (a StatusNotifierItem
  // host or an XEmbed system tray).
  virtual bool HasHost() const = 0;
  // Pops a menu up at the pointer.
  virtual void PopupMenu(const std::vector<TrayMenuItem>& items) = 0;
  std::function<void()> on_left_click;
  std::function<void()> on_right_click;
};

// The per-user entry that starts the program at log-on.
class AutostartEntry {
 public:
  virtual ~AutostartEntry() = default;
  // The program file the entry starts, or nothing when there is no enabled entry.
  virtual std::optional<std::u16string> Read() = 0;
  // Writes the entry for the program file, started with `arguments`; false on failure.
  virtual bool Write(std::u16string_view program) = 0;
  // Removes the entry; false when it exists and cannot be removed.
  virtual bool Remove() = 0;
  // The options written after the program file (those the running program was started with).
  std::vector<std::string> arguments;
};

// The browser's stored web data, record by record (one record per site).
class WebData {
 public:
  virtual ~WebData() = default;
  // The names (domains) of all records that hold cached data or cookies.
  virtual std::vector<std::string> RecordNames() = 0;
  // Removes the memory and disk cache of the named records, and their cookies when asked;
  // returns once the removal has finished.
  virtual void Remove(const std::vector<std::string>& names, bool cookies) = 0;
};

}  // namespace orv
