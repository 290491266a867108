#include "platform/linux/system/sqlite_hive.h"

#include "platform/linux/system/unique_fd.h"

#include <fcntl.h>
#include <glib.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <utility>
#include <vector>

#include "platform/linux/system/glib_ptr.h"
#include "platform/linux/system/xdg_folders.h"
#include "platform/log.h"
#include "shared/utf16.h"

namespace orv {

namespace sqlite_hive_internal {
void CloseDb::operator()(sqlite3* db) const {
  sqlite3_close_v2(db);
}
void FinalizeStmt::operator()(sqlite3_stmt* stmt) const {
  sqlite3_finalize(stmt);
}
}  // namespace sqlite_hive_internal

namespace {

using sqlite_hive_internal::DbHandle;
using sqlite_hive_internal::StmtHandle;

// How long a call waits for another process's write to finish before it gives up.
constexpr int kBusyTimeoutMs = 8000;

// Layout version kept in PRAGMA user_version, for later migrations.
constexpr int kSchemaVersion = 1;

// Keys are rows addressed by their whole case-folded path ("software\orvdesk"); the root is the
// row with the empty path. Addressing by the whole path makes every lookup one index probe, and
// the keys below a key are exactly the paths in the range ["<path>\", "<path>]"), because "]"
// is the byte right after "\" and every other byte order is kept by the binary collation.
// Values belong to a key row and are addressed by their case-folded name. Both tables keep the
// name as first written next to the folded form used for lookups.
constexpr char kSchemaSql[] = R"sql(
BEGIN IMMEDIATE;
CREATE TABLE IF NOT EXISTS keys (
  id          INTEGER PRIMARY KEY,
  folded_path TEXT NOT NULL UNIQUE,
  name        TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS hive_values (
  key_id INTEGER NOT NULL REFERENCES keys(id),
  folded TEXT NOT NULL,
  name   TEXT NOT NULL,
  type   INTEGER NOT NULL,
  data   BLOB NOT NULL,
  PRIMARY KEY (key_id, folded)
) WITHOUT ROWID;
INSERT OR IGNORE INTO keys(folded_path, name) VALUES ('', '');
PRAGMA user_version = 1;  -- kSchemaVersion
COMMIT;
)sql";

constexpr const char* kStmtSql[] = {
    "BEGIN IMMEDIATE",
    "COMMIT",
    "ROLLBACK",
    // kFindKey
    "SELECT 1 FROM keys WHERE folded_path = ?1",
    // kInsertKey
    "INSERT OR IGNORE INTO keys(folded_path, name) VALUES (?1, ?2)",
    // kDeleteTreeValues
    "DELETE FROM hive_values WHERE key_id IN (SELECT id FROM keys WHERE folded_path = ?1 OR "
    "(folded_path >= ?2 AND folded_path < ?3))",
    // kDeleteTreeKeys
    "DELETE FROM keys WHERE folded_path = ?1 OR (folded_path >= ?2 AND folded_path < ?3)",
    // kSetValue: inserts nothing when the key does not exist; a replaced value keeps its name.
    "INSERT INTO hive_values(key_id, folded, name, type, data) "
    "SELECT id, ?2, ?3, ?4, ?5 FROM keys WHERE folded_path = ?1 "
    "ON CONFLICT(key_id, folded) DO UPDATE SET type = excluded.type, data = excluded.data",
    // kGetValue
    "SELECT v.type, v.data FROM hive_values AS v JOIN keys AS k ON v.key_id = k.id "
    "WHERE k.folded_path = ?1 AND v.folded = ?2",
    // kFindValue
    "SELECT 1 FROM hive_values AS v JOIN keys AS k ON v.key_id = k.id "
    "WHERE k.folded_path = ?1 AND v.folded = ?2",
    // kDeleteValue
    "DELETE FROM hive_values WHERE key_id = (SELECT id FROM keys WHERE folded_path = ?1) "
    "AND folded = ?2",
};

// Runs a public call so that no exception (allocation failure, a failing mutex) leaves the
// hive; the call then reports failure.
template <typename R, typename F>
R NoThrow(R failed, F&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return failed;
  }
}

// One use of a prepared statement: bindings go in, and on leaving the scope the statement is
// reset and its bindings cleared, so it is ready for the next call and holds no read lock.
class Use {
 public:
  explicit Use(const StmtHandle& stmt) : stmt_(stmt.get()) {}
  ~Use() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
  Use(const Use&) = delete;
  Use& operator=(const Use&) = delete;

  bool Text(int index, std::string_view text) {
    return sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT,
                               SQLITE_UTF8) == SQLITE_OK;
  }
  bool Blob(int index, std::string_view bytes) {
    // A null pointer would bind NULL; the column wants an empty blob.
    static const char kNothing = 0;
    return sqlite3_bind_blob64(stmt_, index, bytes.empty() ? &kNothing : bytes.data(), bytes.size(),
                               SQLITE_TRANSIENT) == SQLITE_OK;
  }
  bool Int(int index, int64_t value) {
    return sqlite3_bind_int64(stmt_, index, value) == SQLITE_OK;
  }
  int Step() { return sqlite3_step(stmt_); }
  sqlite3_stmt* get() const { return stmt_; }

 private:
  sqlite3_stmt* stmt_;
};

// ----- Names -----

bool IsHighSurrogate(char16_t u) {
  return u >= 0xD800 && u <= 0xDBFF;
}
bool IsLowSurrogate(char16_t u) {
  return u >= 0xDC00 && u <= 0xDFFF;
}

void AppendFolded(std::string& out, std::u16string_view wellformed) {
  if (wellformed.empty()) return;
  std::string utf8 = Utf16ToUtf8(wellformed);
  GText folded(g_utf8_casefold(utf8.data(), static_cast<gssize>(utf8.size())));
  out += folded.get();
}

// The lookup form of a name: the UTF-8 of its Unicode case folding. GLib folds well-formed
// text only, so a lone surrogate is kept as it is (in the generalised UTF-8 of Utf16ToUtf8)
// and the text around it is folded. Nothing for a name with a NUL unit.
std::optional<std::string> FoldName(std::u16string_view name) {
  if (name.find(u'\0') != std::u16string_view::npos) return std::nullopt;
  std::string out;
  size_t run = 0;
  for (size_t i = 0; i < name.size(); ++i) {
    if (IsHighSurrogate(name[i]) && i + 1 < name.size() && IsLowSurrogate(name[i + 1])) {
      ++i;
    } else if (IsHighSurrogate(name[i]) || IsLowSurrogate(name[i])) {
      AppendFolded(out, name.substr(run, i - run));
      out += Utf16ToUtf8(name.substr(i, 1));
      run = i + 1;
    }
  }
  AppendFolded(out, name.substr(run));
  return out;
}

struct KeyPath {
  std::vector<std::string> names;   // each level as written
  std::vector<std::string> folded;  // the folded path down to each level
  bool root() const { return names.empty(); }
  std::string path() const { return root() ? std::string() : folded.back(); }
};

std::optional<KeyPath> ParseKeyPath(std::u16string_view key) {
  KeyPath path;
  if (key.empty()) return path;
  std::string folded;
  for (;;) {
    size_t end = key.find(u'\\');
    std::u16string_view level = key.substr(0, end);
    auto folded_level = FoldName(level);
    if (level.empty() || !folded_level) return std::nullopt;
    if (!folded.empty()) folded += '\\';
    folded += *folded_level;
    path.names.push_back(Utf16ToUtf8(level));
    path.folded.push_back(folded);
    if (end == std::u16string_view::npos) break;
    key.remove_prefix(end + 1);
  }
  return path;
}

// ----- Data -----

// Value data is kept as UTF-16LE bytes so that every unit, NUL and lone surrogates included,
// comes back as it went in.
std::string DataToBytes(std::u16string_view data) {
  std::string bytes(data.size() * 2, '\0');
  for (size_t i = 0; i < data.size(); ++i) {
    bytes[2 * i] = static_cast<char>(data[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<char>(data[i] >> 8);
  }
  return bytes;
}

std::u16string BytesToData(const unsigned char* bytes, size_t size) {
  // This program writes whole units; a stray odd byte from elsewhere counts as a last unit.
  std::u16string data((size + 1) / 2, u'\0');
  for (size_t i = 0; i < size; ++i) {
    data[i / 2] = static_cast<char16_t>(data[i / 2] | (bytes[i] << (i % 2 ? 8 : 0)));
  }
  return data;
}

// ----- Files -----

constexpr const char* kSideSuffixes[] = {"-wal", "-shm", "-journal"};

std::string FolderOf(const std::string& file_path) {
  std::string folder = std::filesystem::path(file_path).parent_path().string();
  return folder.empty() ? std::string(".") : folder;
}

// A lock on the store's folder: shared while a process opens and checks the store, exclusive
// while a damaged store is set aside. Without it, a process still opening the damaged file
// could create the new store, or a journal for it, while the old files are being moved, and
// the two would get mixed up. Where the file system has no such locks, opening goes on
// without.
class FolderLock {
 public:
  FolderLock(const std::string& folder, int operation)
      : dir_(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (dir_.get() < 0) return;
    while (flock(dir_.get(), operation) != 0 && errno == EINTR) {
    }
  }

 private:
  UniqueFd dir_;  // closing it releases the lock
};

// Creates the store file with mode 0600 before SQLite opens it (SQLite would create it
// world-readable under the usual umask, and gives the side files the mode of the main file),
// and takes the bits of others away from files that exist already. An existing file is never
// opened here: closing a second descriptor of a file would drop the locks that a connection of
// this process holds on it.
bool PrepareFile(const std::string& file_path) {
  int fd = open(file_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) {
    UniqueFd file(fd);
    return fchmod(file.get(), 0600) == 0;  // the umask may have taken bits off
  }
  if (errno != EEXIST) return false;
  for (const std::string& name : {file_path, file_path + kSideSuffixes[0],
                                  file_path + kSideSuffixes[1], file_path + kSideSuffixes[2]}) {
    struct stat st;
    if (stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 07777) != 0600) {
      if (chmod(name.c_str(), 0600) != 0 && name == file_path) return false;
    }
  }
  return true;
}

std::string UtcStamp() {
  time_t now = time(nullptr);
  struct tm utc;
  char text[32] = "unknown-time";
  if (gmtime_r(&now, &utc)) strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
  return text;
}

struct FileId {
  dev_t dev = 0;
  ino_t ino = 0;
  bool operator==(const FileId&) const = default;
};

std::optional<FileId> IdOf(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileId{st.st_dev, st.st_ino};
}

enum class SetAsideResult { kMoved, kGoneAlready, kFailed };

// Renames a damaged store (and its journal or write-ahead log, which belong to it) out of the
// way so a new store can be created at its path. When several processes found the same damage,
// the first one moves the files; the others find another file at the path and open that.
SetAsideResult SetAside(const std::string& file_path, const FileId& damaged) {
  FolderLock moving(FolderOf(file_path), LOCK_EX);
  if (IdOf(file_path) != damaged) return SetAsideResult::kGoneAlready;

  std::string base = file_path + ".damaged-" + UtcStamp();
  std::string target = base;
  struct stat st;
  for (int n = 2; lstat(target.c_str(), &st) == 0; ++n) target = base + "-" + std::to_string(n);
  if (rename(file_path.c_str(), target.c_str()) != 0) return SetAsideResult::kFailed;
  for (const char* suffix : {"-wal", "-journal"}) {
    std::string side = file_path + suffix;
    if (lstat(side.c_str(), &st) != 0) continue;
    if (st.st_size == 0) {
      unlink(side.c_str());  // holds nothing, and must not meet the new store
    } else {
      rename(side.c_str(), (target + suffix).c_str());
    }
  }
  unlink((file_path + "-shm").c_str());  // only an index of the log, rebuilt when needed
  Log(LogLevel::kWarning,
      "the settings file " + file_path + " was damaged; it was moved to " + target);
  return SetAsideResult::kMoved;
}

// Switching a file to the write-ahead log needs the file to itself, and SQLite does not wait
// for that (the busy handler is not called for this lock), so processes opening a new store at
// the same moment retry here. Once the file is in that mode, the switch is a no-op.
int SwitchToWal(sqlite3* db) {
  constexpr int kPauseMs = 5;
  for (int waited = 0;; waited += kPauseMs) {
    int rc = sqlite3_exec(db, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
    if ((rc & 0xFF) != SQLITE_BUSY || waited >= kBusyTimeoutMs) return rc;
    sqlite3_sleep(kPauseMs);
  }
}

bool IsDamage(int rc) {
  rc &= 0xFF;
  return rc == SQLITE_NOTADB || rc == SQLITE_CORRUPT;
}

}  // namespace

// ----- Opening -----

std::string SqliteHive::DefaultPath() {
  return NoThrow(std::string(), [] { return XdgConfigHome() + "/OrvDesk/settings.db"; });
}

SqliteHive::SqliteHive(DbHandle db) : db_(std::move(db)) {}

SqliteHive::~SqliteHive() = default;

bool SqliteHive::Prepare() {
  static_assert(std::size(kStmtSql) == kStmtCount);
  for (int i = 0; i < kStmtCount; ++i) {
    sqlite3_stmt* raw = nullptr;
    int rc =
        sqlite3_prepare_v3(db_.get(), kStmtSql[i], -1, SQLITE_PREPARE_PERSISTENT, &raw, nullptr);
    stmts_[i].reset(raw);
    if (rc != SQLITE_OK) return false;
  }
  return true;
}

std::unique_ptr<SqliteHive> SqliteHive::Open(const std::string& file_path) {
  // What one attempt at opening found.
  struct Attempt {
    std::unique_ptr<SqliteHive> hive;
    bool damaged = false;
    FileId file;
  };

  auto attempt = [&file_path]() -> Attempt {
    Attempt result;
    const std::string folder = FolderOf(file_path);
    if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) return result;
    FolderLock opening(folder, LOCK_SH);
    if (!PrepareFile(file_path)) return result;
    auto id = IdOf(file_path);
    if (!id) return result;
    result.file = *id;

    sqlite3* raw = nullptr;
    // Without SQLITE_OPEN_CREATE: the file made above is the only one to use.
    int rc = sqlite3_open_v2(file_path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                             nullptr);
    DbHandle db(raw);
    auto fail = [&](int code) {
      result.damaged = IsDamage(code);
      // Leave a damaged file as it was found: no checkpoint of its log into it.
      if (db) sqlite3_db_config(db.get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
      return std::move(result);
    };
    if (rc != SQLITE_OK) return fail(rc);
    sqlite3_busy_timeout(db.get(), kBusyTimeoutMs);

    // Write-ahead log with a sync at every commit: a commit is one append and one fsync of the
    // log, so it survives a crash or a power loss, and readers in other processes are never
    // blocked by a writer. (The rollback journal would be as safe but syncs two files per
    // commit and shuts readers out while a writer commits.) The setting stays in the file;
    // synchronous is per connection and is set on every open.
    rc = SwitchToWal(db.get());
    if (rc == SQLITE_OK) {
      rc = sqlite3_exec(db.get(), "PRAGMA synchronous = FULL; PRAGMA foreign_keys = ON", nullptr,
                        nullptr, nullptr);
    }
    if (rc != SQLITE_OK) return fail(rc);

    // A settings file is small, so checking its structure on every open costs little.
    {
      sqlite3_stmt* check_raw = nullptr;
      rc = sqlite3_prepare_v2(db.get(), "PRAGMA quick_check(1)", -1, &check_raw, nullptr);
      StmtHandle check(check_raw);
      if (rc == SQLITE_OK) rc = sqlite3_step(check.get());
      if (rc == SQLITE_ROW) {
        const unsigned char* verdict = sqlite3_column_text(check.get(), 0);
        if (!verdict || std::string_view(reinterpret_cast<const char*>(verdict)) != "ok") {
          check.reset();
          return fail(SQLITE_CORRUPT);
        }
        rc = SQLITE_OK;
      }
      if (rc != SQLITE_OK) return fail(rc);
    }

    {
      sqlite3_stmt* version_raw = nullptr;
      rc = sqlite3_prepare_v2(db.get(), "PRAGMA user_version", -1, &version_raw, nullptr);
      StmtHandle version(version_raw);
      if (rc == SQLITE_OK) rc = sqlite3_step(version.get());
      if (rc != SQLITE_ROW) return fail(rc);
      if (sqlite3_column_int(version.get(), 0) < kSchemaVersion) {
        version.reset();
        rc = sqlite3_exec(db.get(), kSchemaSql, nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) {
          if (!sqlite3_get_autocommit(db.get())) {
            sqlite3_exec(db.get(), "ROLLBACK", nullptr, nullptr, nullptr);
          }
          return fail(rc);
        }
      }
    }

    std::unique_ptr<SqliteHive> hive(new SqliteHive(std::move(db)));
    if (!hive->Prepare()) {
      // A file with tables of the same names but another layout is not ours to replace.
      int code = sqlite3_errcode(hive->db_.get());
      db = std::move(hive->db_);
      hive.reset();
      return fail(code);
    }
    result.hive = std::move(hive);
    return result;
  };

  return NoThrow(std::unique_ptr<SqliteHive>(), [&]() -> std::unique_ptr<SqliteHive> {
    if (file_path.empty()) return nullptr;
    // A few rounds: another process may be setting the same damaged file aside meanwhile.
    for (int round = 0; round < 3; ++round) {
      Attempt result = attempt();
      if (result.hive) return std::move(result.hive);
      if (!result.damaged) return nullptr;
      if (SetAside(file_path, result.file) == SetAsideResult::kFailed) return nullptr;
    }
    return nullptr;
  });
}

// ----- Transactions -----

bool SqliteHive::Run(Stmt which) {
  Use use(stmts_[which]);
  int rc = use.Step();
  return rc == SQLITE_DONE || rc == SQLITE_ROW;
}

// Every write takes the write lock up front (BEGIN IMMEDIATE): a transaction that starts as a
// reader and later wants to write can fail at once when another process wrote in between,
// whereas waiting for the lock is covered by the busy timeout.
bool SqliteHive::BeginWrite() {
  return Run(kBegin);
}

bool SqliteHive::Commit() {
  if (Run(kCommit)) return true;
  Rollback();
  return false;
}

void SqliteHive::Rollback() {
  // Some errors end the transaction by themselves.
  if (!sqlite3_get_autocommit(db_.get())) Run(kRollback);
}

bool SqliteHive::KeyRowExists(const std::string& folded_path) {
  Use use(stmts_[kFindKey]);
  return use.Text(1, folded_path) && use.Step() == SQLITE_ROW;
}

// ----- Keys -----

bool SqliteHive::CreateKey(std::u16string_view key) {
  return NoThrow(false, [&] {
    auto path = ParseKeyPath(key);
    if (!path) return false;
    std::lock_guard lock(mutex_);
    // The usual case, an existing key, needs neither the write lock nor a sync.
    if (KeyRowExists(path->path())) return true;
    if (!BeginWrite()) return false;
    bool ok = true;
    for (size_t i = 0; ok && i < path->names.size(); ++i) {
      Use use(stmts_[kInsertKey]);
      ok = use.Text(1, path->folded[i]) && use.Text(2, path->names[i]) && use.Step() == SQLITE_DONE;
    }
    if (!ok) {
      Rollback();
      return false;
    }
    return Commit();
  });
}

bool SqliteHive::KeyExists(std::u16string_view key) {
  return NoThrow(false, [&] {
    auto path = ParseKeyPath(key);
    if (!path) return false;
    std::lock_guard lock(mutex_);
    return KeyRowExists(path->path());
  });
}

bool SqliteHive::DeleteKeyTree(std::u16string_view key) {
  return NoThrow(false, [&] {
    auto path = ParseKeyPath(key);
    if (!path || path->root()) return false;
    const std::string folded = path->path();
    const std::string below_from = folded + '\\';
    const std::string below_to = folded + ']';
    std::lock_guard lock(mutex_);
    if (!BeginWrite()) return false;
    bool ok = true;
    int64_t keys_deleted = 0;
    for (Stmt which : {kDeleteTreeValues, kDeleteTreeKeys}) {
      Use use(stmts_[which]);
      ok = ok && use.Text(1, folded) && use.Text(2, below_from) && use.Text(3, below_to) &&
           use.Step() == SQLITE_DONE;
      if (ok) keys_deleted = sqlite3_changes64(db_.get());
    }
    if (!ok || keys_deleted == 0) {
      Rollback();
      return false;
    }
    return Commit();
  });
}

// ----- Values -----

bool SqliteHive::SetValue(std::u16string_view key, std::u16string_view name,
                          const HiveValue& value) {
  return NoThrow(false, [&] {
    auto path = ParseKeyPath(key);
    auto folded = FoldName(name);
    if (!path || !folded) return false;
    const std::string display = Utf16ToUtf8(name);
    const std::string bytes = DataToBytes(value.data);
    std::lock_guard lock(mutex_);
    if (!BeginWrite()) return false;
    bool ok = false;
    {
      Use use(stmts_[kSetValue]);
      ok = use.Text(1, path->path()) && use.Text(2, *folded) && use.Text(3, display) &&
           use.Int(4, static_cast<int64_t>(value.type)) && use.Blob(5, bytes) &&
           use.Step() == SQLITE_DONE && sqlite3_changes64(db_.get()) == 1;
    }
    if (!ok) {  // also when the key does not exist: nothing was inserted
      Rollback();
      return false;
    }
    return Commit();
  });
}

std::optional<HiveValue> SqliteHive::GetValue(std::u16string_view key, std::u16string_view name) {
  return NoThrow(std::optional<HiveValue>(), [&]() -> std::optional<HiveValue> {
    auto path = ParseKeyPath(key);
    auto folded = FoldName(name);
    if (!path || !folded) return std::nullopt;
    std::lock_guard lock(mutex_);
    Use use(stmts_[kGetValue]);
    if (!use.Text(1, path->path()) || !use.Text(2, *folded) || use.Step() != SQLITE_ROW) {
      return std::nullopt;
    }
    HiveValue value;
    value.type = static_cast<HiveValueType>(sqlite3_column_int64(use.get(), 0));
    const void* bytes = sqlite3_column_blob(use.get(), 1);
    const int size = sqlite3_column_bytes(use.get(), 1);
    if (bytes && size > 0) {
      value.data = BytesToData(static_cast<const unsigned char*>(bytes), size);
    }
    return value;
  });
}

bool SqliteHive::DeleteValue(std::u16string_view key, std::u16string_view name) {
  return NoThrow(false, [&] {
    auto path = ParseKeyPath(key);
    auto folded = FoldName(name);
    if (!path || !folded) return false;
    std::lock_guard lock(mutex_);
    if (!BeginWrite()) return false;
    bool ok = false;
    {
      Use use(stmts_[kDeleteValue]);
      ok = use.Text(1, path->path()) && use.Text(2, *folded) && use.Step() == SQLITE_DONE &&
           sqlite3_changes64(db_.get()) == 1;
    }
    if (!ok) {
      Rollback();
      return false;
    }
    return Commit();
  });
}

bool SqliteHive::ValueExists(std::u16string_view key, std::u16string_view name) {
  return NoThrow(false, [&] {
    auto path = ParseKeyPath(key);
    auto folded = FoldName(name);
    if (!path || !folded) return false;
    std::lock_guard lock(mutex_);
    Use use(stmts_[kFindValue]);
    return use.Text(1, path->path()) && use.Text(2, *folded) && use.Step() == SQLITE_ROW;
  });
}

}  // namespace orv
