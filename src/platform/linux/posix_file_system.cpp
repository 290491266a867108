// Whole-file operations with POSIX calls. Paths are converted to UTF-8 at this boundary.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include "platform/file_system.h"
#include "platform/utf16.h"

namespace orv {

namespace {

// A UTF-8 path, or nothing when the path cannot name a file here (empty or holding NUL).
std::optional<std::string> SystemPath(std::u16string_view path) {
  if (path.empty() || path.find(u'\0') != std::u16string_view::npos) return std::nullopt;
  return Utf16ToUtf8(path);
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  bool Close() {
    int fd = fd_;
    fd_ = -1;
    return close(fd) == 0;
  }

 private:
  int fd_;
};

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

bool IsAbsolutePath(std::u16string_view path) {
  return path.find(u":\\") != std::u16string_view::npos || (!path.empty() && path[0] == u'/');
}

bool IsRegularFile(std::u16string_view path) {
  auto p = SystemPath(path);
  struct stat st {};
  return p && stat(p->c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsDirectory(std::u16string_view path) {
  auto p = SystemPath(path);
  struct stat st {};
  return p && stat(p->c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CreateDirectory(std::u16string_view path) {
  auto p = SystemPath(path);
  return p && mkdir(p->c_str(), 0777) == 0;
}

bool CreateDirectories(std::u16string_view path) {
  auto p = SystemPath(path);
  if (!p) return false;
  for (size_t slash = p->find('/', 1);; slash = p->find('/', slash + 1)) {
    std::string part = p->substr(0, slash);
    if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) break;
  }
  return IsDirectory(path);
}

std::optional<std::string> ReadWholeFile(std::u16string_view path) {
  auto p = SystemPath(path);
  if (!p) return std::nullopt;
  Fd fd(open(p->c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::nullopt;
  struct stat st {};
  if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  std::string bytes;
  bytes.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) break;
    bytes.append(buf, static_cast<size_t>(n));
  }
  return bytes;
}

bool WriteWholeFileAtomic(std::u16string_view path, std::string_view bytes) {
  auto p = SystemPath(path);
  if (!p) return false;
  std::string target = *p;
  // Write through a symbolic link to the file it names, so the link stays a link.
  struct stat lst {};
  if (lstat(target.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
    char resolved[PATH_MAX];
    if (realpath(target.c_str(), resolved) == nullptr) return false;
    target = resolved;
  }
  struct stat st {};
  bool exists = stat(target.c_str(), &st) == 0;
  if (exists && !S_ISREG(st.st_mode)) return false;

  static std::atomic<unsigned> counter{0};
  std::string folder = FolderOf(target);
  std::string temp;
  int raw = -1;
  for (int attempt = 0; attempt < 100 && raw < 0; ++attempt) {
    temp = folder + "/.orvdesk-" + std::to_string(getpid()) + "-" + std::to_string(counter++) +
           ".tmp";
    // The umask applies to the new file as to any file the user creates.
    raw = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (raw < 0 && errno != EEXIST) return false;
  }
  if (raw < 0) return false;
  Fd fd(raw);
  bool ok = WriteAll(fd.get(), bytes) && (!exists || fchmod(fd.get(), st.st_mode & 07777) == 0) &&
            fsync(fd.get()) == 0;
  ok = fd.Close() && ok;
  if (!ok || rename(temp.c_str(), target.c_str()) != 0) {
    unlink(temp.c_str());
    return false;
  }
  // Make the rename itself durable.
  Fd dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) fsync(dir.get());
  return true;
}

bool DeleteFile(std::u16string_view path) {
  auto p = SystemPath(path);
  return p && unlink(p->c_str()) == 0;
}

}  // namespace orv
