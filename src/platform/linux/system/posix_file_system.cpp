// Whole-file operations with POSIX calls. Paths are converted to UTF-8 at this boundary.
#include "platform/linux/system/posix_file_system.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/linux/system/unique_fd.h"
#include "platform/program_file.h"
#include "shared/utf16.h"

namespace orv {

namespace {

// A UTF-8 path, or nothing when the path cannot name a file here (empty or holding NUL).
std::optional<std::string> SystemPath(std::u16string_view path) {
  if (path.empty() || path.find(u'\0') != std::u16string_view::npos) return std::nullopt;
  return Utf16ToUtf8(path);
}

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

// Symbolic links followed at most on the way to a file, as the kernel allows.
constexpr int kMaxLinks = 40;

}  // namespace

bool MayFollowLink(mode_t folder_mode, uid_t folder_owner, uid_t link_owner, uid_t user) {
  const bool shared = (folder_mode & S_ISVTX) != 0 && (folder_mode & S_IWOTH) != 0;
  return !shared || link_owner == user || link_owner == folder_owner;
}

std::optional<std::string> WriteTarget(const std::string& path) {
  std::string current = path;
  for (int links = 0; links <= kMaxLinks; ++links) {
    struct stat link {};
    if (lstat(current.c_str(), &link) != 0) {
      // A missing name is a new file; through a link, a write creates nothing.
      if (links == 0) return current;
      return std::nullopt;
    }
    if (!S_ISLNK(link.st_mode)) return current;
    // The rename over the target would replace the link itself, and opening it is not what
    // writes: the rule the kernel applies to following links is applied here.
    const std::string folder = FolderOf(current);
    struct stat dir {};
    if (stat(folder.c_str(), &dir) != 0 ||
        !MayFollowLink(dir.st_mode, dir.st_uid, link.st_uid, geteuid())) {
      return std::nullopt;
    }
    std::vector<char> to(PATH_MAX);
    const ssize_t n = readlink(current.c_str(), to.data(), to.size());
    if (n <= 0 || static_cast<size_t>(n) >= to.size()) return std::nullopt;
    const std::string next(to.data(), static_cast<size_t>(n));
    current = next[0] == '/' ? next : (folder == "/" ? "" : folder) + "/" + next;
  }
  return std::nullopt;
}

bool IsOwnSocket(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == getuid();
}

std::optional<std::string> RandomHex(size_t bytes) {
  std::vector<unsigned char> random(bytes);
  size_t got = 0;
  while (got < bytes) {
    const ssize_t n = getrandom(random.data() + got, bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    got += static_cast<size_t>(n);
  }
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  for (unsigned char c : random) {
    text += kHex[c >> 4];
    text += kHex[c & 15];
  }
  return text;
}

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
  UniqueFd fd(open(p->c_str(), O_RDONLY | O_CLOEXEC));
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

AtomicFileWriter::AtomicFileWriter(std::u16string_view path) {
  auto p = SystemPath(path);
  if (!p) return;
  // Write through a symbolic link to the file it names, so the link stays a link; but never
  // through another user's link in a shared folder.
  std::optional<std::string> target = WriteTarget(*p);
  if (!target) return;
  target_ = std::move(*target);
  struct stat st {};
  if (stat(target_.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) return;
    keep_mode_ = true;
    mode_ = st.st_mode & 07777;
  }
  // The folder may be shared: a name nobody can guess, so that nobody can take it first.
  std::string folder = FolderOf(target_);
  for (int attempt = 0; attempt < 10 && fd_ < 0; ++attempt) {
    std::optional<std::string> random = RandomHex(8);
    if (!random) break;
    temp_ = folder + "/.orvdesk-" + *random + ".tmp";
    // The umask applies to the new file as to any file the user creates.
    fd_ = open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ < 0 && errno != EEXIST) break;
  }
  if (fd_ < 0) temp_.clear();
}

AtomicFileWriter::~AtomicFileWriter() {
  if (fd_ >= 0) close(fd_);
  if (!temp_.empty()) unlink(temp_.c_str());
}

bool AtomicFileWriter::Write(std::string_view bytes) {
  if (!ok()) return false;
  if (!WriteAll(fd_, bytes)) failed_ = true;
  return !failed_;
}

bool AtomicFileWriter::Commit() {
  if (!ok()) return false;
  bool good = (!keep_mode_ || fchmod(fd_, mode_) == 0) && fsync(fd_) == 0;
  good = close(fd_) == 0 && good;
  fd_ = -1;
  if (!good || rename(temp_.c_str(), target_.c_str()) != 0) return false;
  temp_.clear();
  // Make the rename itself durable.
  UniqueFd dir(open(FolderOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) fsync(dir.get());
  return true;
}

bool WriteWholeFileAtomic(std::u16string_view path, std::string_view bytes) {
  AtomicFileWriter writer(path);
  return writer.Write(bytes) && writer.Commit();
}

bool CopyFileReplacing(std::u16string_view from, std::u16string_view to) {
  auto source = SystemPath(from);
  if (!source) return false;
  UniqueFd in(open(source->c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st {};
  if (in.get() < 0 || fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  AtomicFileWriter writer(to);
  char buf[64 * 1024];
  for (;;) {
    ssize_t n = read(in.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    if (!writer.Write(std::string_view(buf, static_cast<size_t>(n)))) return false;
  }
  return writer.Commit();
}

bool IsRunningProgramFile(std::u16string_view path) {
  auto p = SystemPath(path);
  struct stat file {};
  struct stat self {};
  // /proc/self/exe leads to the running file even once its name is gone.
  return p && stat(p->c_str(), &file) == 0 && stat("/proc/self/exe", &self) == 0 &&
         file.st_dev == self.st_dev && file.st_ino == self.st_ino;
}

bool DeleteFile(std::u16string_view path) {
  auto p = SystemPath(path);
  return p && unlink(p->c_str()) == 0;
}

}  // namespace orv
