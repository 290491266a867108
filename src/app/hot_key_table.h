// The two global hot keys as the program keeps them: modifiers and virtual-key code of the
// toggle hot key, then of the insert hot key, as the platform's hot keys take them (modifiers
// in the stored bits of platform/shell_services.h).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/shell_services.h"

namespace orv {

using THotKeys = std::array<uint32_t, 4>;

// Alt+Q toggles, Alt+1 inserts.
inline constexpr THotKeys kDefaultHotKeys = {1, 0x51, 1, 0x31};

// Updates the table from a hot-key text: only a text of exactly four comma-separated items
// changes it; each item is read leniently as an integer (a negative one wraps around) and a 0
// keeps its entry.
void UpdateHotKeys(THotKeys& table, std::u16string_view text);

// The ids the two hot keys are registered under.
inline constexpr int32_t kToggleHotKeyId = 1;
inline constexpr int32_t kInsertHotKeyId = 2;

// The two hot keys and what the desktop has granted of them. Each key stands alone: one the
// desktop refuses leaves the other registered, and keeps the combination it had (registered
// again when it was; at the start, the default), so a refused change never leaves a key dead
// that worked before.
class HotKeyRegistrations {
 public:
  explicit HotKeyRegistrations(HotKeyHost& host) : host_(host) {}

  // Reads the hot-key text into the table (UpdateHotKeys) and registers both keys anew; true
  // when both are registered with the combinations the text asked for.
  bool Apply(std::u16string_view text);
  // Releases both keys; a key that is not registered is nothing to release.
  void ReleaseAll();

  const THotKeys& table() const { return table_; }
  bool registered(int32_t id) const { return registered_[Slot(id)]; }

 private:
  static size_t Slot(int32_t id) { return id == kToggleHotKeyId ? 0 : 1; }
  bool ApplyOne(int32_t id, const THotKeys& wanted);

  HotKeyHost& host_;
  THotKeys table_ = kDefaultHotKeys;
  std::array<bool, 2> registered_{};
};

}  // namespace orv
