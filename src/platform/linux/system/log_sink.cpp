// The log's lines: to standard error (errors and warnings) and to the log file, each with its
// time and level. One mutex orders the lines of the program's threads; between two copies of
// the program the file is locked while a line is written, and a copy that finds its file renamed
// by the other one reopens the new file instead of renaming it again.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <glib.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <optional>

#include "platform/linux/system/unique_fd.h"
#include "platform/linux/system/xdg_folders.h"
#include "platform/log.h"

namespace orv {

namespace {

constexpr const char* kLevelNames[] = {"error", "warning", "info", "debug"};
// A longer text is cut: a line stays readable and never fills the file by itself.
constexpr size_t kMaxText = 4096;

std::atomic<LogLevel> g_level{LogLevel::kInfo};

struct LogFile {
  std::mutex mutex;
  std::optional<UniqueFd> fd;
  std::string path;
  size_t bound = kLogFileBound;

  int get() const { return fd ? fd->get() : -1; }
  // Closes the file before (which releases its lock) and takes `new_fd` (-1: none).
  void Replace(int new_fd) {
    fd.reset();
    if (new_fd >= 0) fd.emplace(new_fd);
  }
};

LogFile& TheFile() {
  static LogFile file;
  return file;
}

const char* LevelName(LogLevel level) {
  return kLevelNames[static_cast<int>(level)];
}

// Control characters would break the one-line-per-call rule (a page's error text could forge a
// line of its own): line breaks become blanks, the others "?".
std::string OneLine(const std::string& text) {
  std::string out = text.size() > kMaxText ? text.substr(0, kMaxText) + "..." : text;
  for (char& c : out) {
    if (c == '\n' || c == '\r' || c == '\t') {
      c = ' ';
    } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      c = '?';
    }
  }
  return out;
}

// 2026-12-15T05:23:33.123+0100
std::string TimeStamp() {
  timeval now{};
  gettimeofday(&now, nullptr);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  char date[32];
  char zone[8];
  strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
  strftime(zone, sizeof zone, "%z", &local);
  char out[64];
  std::snprintf(out, sizeof out, "%s.%03d%s", date, static_cast<int>(now.tv_usec / 1000), zone);
  return out;
}

void WriteAll(int fd, const std::string& s) {
  size_t done = 0;
  while (done < s.size()) {
    ssize_t n = write(fd, s.data() + done, s.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// Opens the file for appending: never through a link, only a regular file of this user, and
// readable by nobody else (a file made by an older program keeps its lines but loses the rights
// of others).
int OpenForAppend(const std::string& path, std::string* why) {
  int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    *why = std::strerror(errno);
    return -1;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
    *why = "not a file of this user";
    close(fd);
    return -1;
  }
  if ((st.st_mode & 0777) != 0600) fchmod(fd, 0600);
  return fd;
}

// The folder, made when missing; a folder of this user loses the rights of others.
bool MakePrivateFolder(const std::string& folder, std::string* why) {
  if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) {
    *why = std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
    *why = "not a folder of this user";
    return false;
  }
  if ((st.st_mode & 0777) != 0700 && chmod(folder.c_str(), 0700) != 0) {
    *why = std::strerror(errno);
    return false;
  }
  return true;
}

// Called with the mutex held and the file locked: makes room for `size` more bytes.
void RotateIfFull(LogFile& file, size_t size) {
  struct stat own {};
  if (fstat(file.get(), &own) != 0) return;
  if (own.st_size == 0 || static_cast<size_t>(own.st_size) + size <= file.bound) return;
  struct stat named {};
  bool still_ours = stat(file.path.c_str(), &named) == 0 && named.st_ino == own.st_ino &&
                    named.st_dev == own.st_dev;
  // Another copy of the program has renamed it already: its new file is this one's too.
  if (still_ours) rename(file.path.c_str(), (file.path + ".1").c_str());
  std::string why;
  int fd = OpenForAppend(file.path, &why);
  if (fd < 0) return;  // lines go on into the renamed file rather than nowhere
  flock(fd, LOCK_EX);
  file.Replace(fd);
}

}  // namespace

void SetLogLevel(LogLevel level) {
  g_level.store(level);
}

LogLevel CurrentLogLevel() {
  return g_level.load();
}

std::optional<LogLevel> LogLevelByName(std::string_view name) {
  for (int i = 0; i < 4; ++i) {
    if (name == kLevelNames[i]) return static_cast<LogLevel>(i);
  }
  return std::nullopt;
}

std::string DefaultLogFolder() {
  return XdgStateHome() + "/OrvDesk";
}

bool OpenLogFile(const std::string& folder, size_t bound) {
  std::string why;
  std::string path = folder + "/orvdesk.log";
  int fd = MakePrivateFolder(folder, &why) ? OpenForAppend(path, &why) : -1;
  if (fd < 0) {
    Log(LogLevel::kWarning, "the log file " + path + " cannot be written (" + why +
                                "); the log goes to standard error only");
    return false;
  }
  LogFile& file = TheFile();
  std::lock_guard<std::mutex> hold(file.mutex);
  file.Replace(fd);
  file.path = path;
  file.bound = bound;
  return true;
}

void CloseLogFile() {
  LogFile& file = TheFile();
  std::lock_guard<std::mutex> hold(file.mutex);
  file.Replace(-1);
}

void Log(LogLevel level, const std::string& text) {
  if (static_cast<int>(level) > static_cast<int>(g_level.load())) return;
  std::string line = OneLine(text);
  LogFile& file = TheFile();
  std::lock_guard<std::mutex> hold(file.mutex);
  if (level <= LogLevel::kWarning) {
    std::fprintf(stderr, "orvdesk: %s: %s\n", LevelName(level), line.c_str());
  }
  if (file.get() < 0) return;
  std::string entry =
      TimeStamp() + " [" + std::to_string(getpid()) + "] " + LevelName(level) + ": " + line + "\n";
  flock(file.get(), LOCK_EX);
  RotateIfFull(file, entry.size());
  WriteAll(file.get(), entry);
  flock(file.get(), LOCK_UN);
}

}  // namespace orv
