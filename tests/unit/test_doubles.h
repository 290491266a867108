// Test doubles of the platform interfaces and small fixtures shared by the unit tests.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <string>

#include "platform/folders.h"
#include "platform/settings_hive.h"
#include "shared/utf16.h"
#include "shared/variant.h"

namespace orv {
// Readable page values in test failures.
inline void PrintTo(const Variant& v, std::ostream* os) {
  static const char* const kNames[] = {"Empty", "Null", "Bool", "Int32", "Double", "Currency",
                                       "String", "Object"};
  *os << kNames[static_cast<int>(v.type())];
  if (v.type() != Variant::Type::kEmpty && v.type() != Variant::Type::kNull) {
    *os << "(" << Utf16ToUtf8(v.ToText()) << ")";
  }
}
}  // namespace orv

namespace orv::test {

// Sets an environment variable for the scope; a null value unsets it.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    const char* old = getenv(name);
    if (old) old_ = old;
    had_ = old != nullptr;
    value ? setenv(name, value, 1) : unsetenv(name);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() { had_ ? setenv(name_, old_.c_str(), 1) : unsetenv(name_); }

 private:
  const char* name_;
  std::string old_;
  bool had_ = false;
};

// A fresh folder under /tmp, removed with everything in it at the end of the test.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "orvtest-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::u16string upath() const { return Utf8ToUtf16(path_); }

 private:
  std::string path_;
};

// Special folders inside a test folder: number n is <root>/folder<n>, the program file is
// <root>/bin/orvdesk. Number 26 is <root>/data. Numbers above 100 are unknown.
class FakeFolders final : public Folders {
 public:
  explicit FakeFolders(std::u16string root) : root_(std::move(root)) {}
  std::optional<std::u16string> SpecialFolderPath(int32_t number) const override {
    if (number > 100 || number < 0) return std::nullopt;
    if (number == kFolderAppData) return root_ + u"/data";
    return root_ + u"/folder" + IntToText(number);
  }
  std::u16string ProgramFilePath() const override { return root_ + u"/bin/orvdesk"; }

 private:
  std::u16string root_;
};

// A hive in memory with the registry's rules for the one level of keys the store uses. Key
// paths and names are folded to ASCII lower case.
class MemoryHive final : public SettingsHive {
 public:
  bool writable = true;

  bool CreateKey(std::u16string_view key) override {
    if (!writable) return false;
    keys_[Fold(key)];
    return true;
  }
  bool KeyExists(std::u16string_view key) override { return keys_.count(Fold(key)) != 0; }
  bool DeleteKeyTree(std::u16string_view key) override {
    if (!writable) return false;
    std::u16string k = Fold(key);
    bool found = false;
    for (auto it = keys_.begin(); it != keys_.end();) {
      if (it->first == k || it->first.rfind(k + u"\\", 0) == 0) {
        it = keys_.erase(it);
        found = true;
      } else {
        ++it;
      }
    }
    return found;
  }
  bool SetValue(std::u16string_view key, std::u16string_view name,
                const HiveValue& value) override {
    auto it = keys_.find(Fold(key));
    if (!writable || it == keys_.end()) return false;
    it->second[Fold(name)] = value;
    return true;
  }
  std::optional<HiveValue> GetValue(std::u16string_view key, std::u16string_view name) override {
    auto it = keys_.find(Fold(key));
    if (it == keys_.end()) return std::nullopt;
    auto v = it->second.find(Fold(name));
    if (v == it->second.end()) return std::nullopt;
    return v->second;
  }
  bool DeleteValue(std::u16string_view key, std::u16string_view name) override {
    auto it = keys_.find(Fold(key));
    return writable && it != keys_.end() && it->second.erase(Fold(name)) == 1;
  }
  bool ValueExists(std::u16string_view key, std::u16string_view name) override {
    return GetValue(key, name).has_value();
  }

 private:
  static std::u16string Fold(std::u16string_view s) {
    std::u16string out(s);
    for (char16_t& c : out) {
      if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
    }
    return out;
  }
  std::map<std::u16string, std::map<std::u16string, HiveValue>> keys_;
};

}  // namespace orv::test
