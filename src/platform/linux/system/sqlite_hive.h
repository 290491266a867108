// The per-user settings hive kept in one SQLite database file.
//
// The file lives at $XDG_CONFIG_HOME/OrvDesk/settings.db and is readable by its owner only.
// Every call is its own transaction against the file: what another process committed, the next
// call sees, and a write either lands completely or not at all, also across a crash or a power
// loss. Several processes may use the same file at the same time.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/settings_hive.h"

struct sqlite3;
struct sqlite3_stmt;

namespace orv {

namespace sqlite_hive_internal {
struct CloseDb {
  void operator()(sqlite3* db) const;
};
struct FinalizeStmt {
  void operator()(sqlite3_stmt* stmt) const;
};
using DbHandle = std::unique_ptr<sqlite3, CloseDb>;
using StmtHandle = std::unique_ptr<sqlite3_stmt, FinalizeStmt>;
}  // namespace sqlite_hive_internal

// Key paths are levels separated by "\"; the empty path is the hive root, which always exists
// and cannot be deleted. A path with an empty level ("\a", "a\", "a\\b") or a NUL unit, and a
// value name with a NUL unit, name nothing: writes with them fail and reads find nothing.
// Names compare after full Unicode case folding (so "STRASSE" and "straße" are one name, but
// no normalisation: a precomposed and a decomposed "ä" are two); each key and value keeps the
// name it was first written with. Value data is kept unit for unit, including NUL units and lone
// surrogates.
//
// The object is safe to use from several threads (calls are serialised), but not across
// fork(): a child process opens its own.
class SqliteHive final : public SettingsHive {
 public:
  // Opens the store at `file_path` (UTF-8), creating it and its folder (mode 0700) when
  // missing. A damaged file is renamed to "<file>.damaged-<UTC time>" and a new, empty store
  // takes its place. Nothing when no usable store can be had at that path.
  static std::unique_ptr<SqliteHive> Open(const std::string& file_path);

  // XdgConfigHome()/OrvDesk/settings.db (xdg_folders.h).
  static std::string DefaultPath();

  ~SqliteHive() override;
  SqliteHive(const SqliteHive&) = delete;
  SqliteHive& operator=(const SqliteHive&) = delete;

  bool CreateKey(std::u16string_view key) override;
  bool KeyExists(std::u16string_view key) override;
  bool DeleteKeyTree(std::u16string_view key) override;
  bool SetValue(std::u16string_view key, std::u16string_view name, const HiveValue& value) override;
  std::optional<HiveValue> GetValue(std::u16string_view key, std::u16string_view name) override;
  bool DeleteValue(std::u16string_view key, std::u16string_view name) override;
  bool ValueExists(std::u16string_view key, std::u16string_view name) override;

 private:
  enum Stmt {
    kBegin,
    kCommit,
    kRollback,
    kFindKey,
    kInsertKey,
    kDeleteTreeValues,
    kDeleteTreeKeys,
    kSetValue,
    kGetValue,
    kFindValue,
    kDeleteValue,
    kStmtCount
  };
  explicit SqliteHive(sqlite_hive_internal::DbHandle db);
  bool Prepare();
  bool Run(Stmt which);  // steps a statement without bindings to its end
  bool BeginWrite();
  bool Commit();
  void Rollback();
  bool KeyRowExists(const std::string& folded_path);

  std::mutex mutex_;
  sqlite_hive_internal::DbHandle db_;
  // Declared after db_ so that they are finalised before the connection closes.
  sqlite_hive_internal::StmtHandle stmts_[kStmtCount];
};

// The hive used when no store could be opened: nothing can be written and nothing is found.
class UnavailableHive final : public SettingsHive {
 public:
  bool CreateKey(std::u16string_view) override { return false; }
  bool KeyExists(std::u16string_view) override { return false; }
  bool DeleteKeyTree(std::u16string_view) override { return false; }
  bool SetValue(std::u16string_view, std::u16string_view, const HiveValue&) override {
    return false;
  }
  std::optional<HiveValue> GetValue(std::u16string_view, std::u16string_view) override {
    return std::nullopt;
  }
  bool DeleteValue(std::u16string_view, std::u16string_view) override { return false; }
  bool ValueExists(std::u16string_view, std::u16string_view) override { return false; }
};

}  // namespace orv
