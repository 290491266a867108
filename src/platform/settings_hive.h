// The per-user settings hive: keys holding named, typed values, with the registry's rules.
//
// Key paths are relative to the user's hive root and use "\" between levels
// ("Software\OrvDesk"). Key paths and value names compare without regard to case. Every call
// stands alone: what one call wrote, the next call reads, also from another process.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orv {

// Value types as the registry numbers them; only kString is written by this program.
enum class HiveValueType : uint32_t { kString = 1, kExpandString = 2, kBinary = 3, kDword = 4 };

struct HiveValue {
  HiveValueType type = HiveValueType::kString;
  // The data: for string types the UTF-16 code units as stored (not cut at NUL); for other
  // types the raw bytes, one byte per unit.
  std::u16string data;
};

class SettingsHive {
 public:
  virtual ~SettingsHive() = default;

  // Creates the key (and its parents) when missing. False when the store cannot be written.
  virtual bool CreateKey(std::u16string_view key) = 0;
  virtual bool KeyExists(std::u16string_view key) = 0;
  // Deletes the key with every key and value below it. False when there is no such key or the
  // store cannot be written.
  virtual bool DeleteKeyTree(std::u16string_view key) = 0;

  // Sets a value in an existing key, replacing an earlier value of the same name. False when
  // the key does not exist or the store cannot be written.
  virtual bool SetValue(std::u16string_view key, std::u16string_view name,
                        const HiveValue& value) = 0;
  // The value, or nothing when the key or the value does not exist.
  virtual std::optional<HiveValue> GetValue(std::u16string_view key,
                                            std::u16string_view name) = 0;
  // True when the value existed and was deleted; false when it did not exist or the store
  // cannot be written (ValueExists tells the two apart).
  virtual bool DeleteValue(std::u16string_view key, std::u16string_view name) = 0;
  virtual bool ValueExists(std::u16string_view key, std::u16string_view name) = 0;
};

}  // namespace orv
