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
#include "platform/linux/unique_fd.h"
#include "platform/program_file.h"
#include "platform/utf16.h"

namespace orv {

namespace {

// A UTF-8 path, or nothing when the path cannot name a file here (empty or holding NUL).
std::optional<std::string> SystemPath(std::u16string_view path) {
  // The system calls stop at the first NUL, so a path holding one would name a different, shorter
  // path.
  if (path.empty() || path.find(u'\0') != std::u16string_view::npos) return std::nullopt;
  return Utf16ToUtf8(path);
}

// write may take fewer bytes than offered, so each round drops what was taken and offers the rest.
// On false, part of the bytes may already be in the file.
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

// "/a/b" gives "/a", "/b" gives "/" and a bare "b" gives ".", so the result can always be opened
// as a folder.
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
  // The search starts at 1 to pass over a leading slash. For "/a/b" it makes "/a", then finds no
  // further slash and makes the whole path as the last round.
  for (size_t slash = p->find('/', 1);; slash = p->find('/', slash + 1)) {
    std::string part = p->substr(0, slash);
    if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) break;
  }
  // EEXIST is also what mkdir reports for a plain file of that name, so only this check tells
  // whether a folder is there.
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
  // The size is just a hint: reading goes on to the end of file, so a file that grows meanwhile
  // still fits.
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

// Opens a temporary file in the target's own folder, because rename cannot cross file systems.
// Every early return leaves no temporary file open, and the target stays untouched until Commit.
AtomicFileWriter::AtomicFileWriter(std::u16string_view path) {
  auto p = SystemPath(path);
  if (!p) return;
  target_ = *p;
  // Write through a symbolic link to the file it names, so the link stays a link.
  struct stat lst {};
  if (lstat(target_.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
    char resolved[PATH_MAX];
    // A link whose file does not exist ends here, so nothing is written through it.
    if (realpath(target_.c_str(), resolved) == nullptr) return;
    target_ = resolved;
  }
  struct stat st {};
  if (stat(target_.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) return;
    keep_mode_ = true;
    // Drops the file type and keeps the permission, set-id and sticky bits for Commit to put on
    // the new file.
    mode_ = st.st_mode & 07777;
  }
  static std::atomic<unsigned> counter{0};
  std::string folder = FolderOf(target_);
  // O_EXCL refuses a name already in use, and the shared counter gives the next attempt another
  // one. Other errors would only repeat, so they end the loop.
  for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
    temp_ = folder + "/.orvdesk-" + std::to_string(getpid()) + "-" + std::to_string(counter++) +
            ".tmp";
    // The umask applies to the new file as to any file the user creates.
    fd_ = open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ < 0 && errno != EEXIST) break;
  }
  // After a failed open the name may belong to someone else's file, which the destructor must not
  // unlink.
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
  // The data must reach the disk before the rename, or a crash could leave the target's name on an
  // incomplete file.
  bool good = (!keep_mode_ || fchmod(fd_, mode_) == 0) && fsync(fd_) == 0;
  // close stands first so that it runs even when an earlier step failed.
  good = close(fd_) == 0 && good;
  fd_ = -1;
  // On failure temp_ keeps its name, and the destructor removes the file.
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
    // Returning without Commit drops the partial copy and leaves the destination as it was.
    if (!writer.Write(std::string_view(buf, static_cast<size_t>(n)))) return false;
  }
  return writer.Commit();
}

// Compares device and inode rather than names, so a hard or symbolic link to the program counts as
// well.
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
  // unlink removes a symbolic link itself, not the file it leads to, and refuses a folder.
  return p && unlink(p->c_str()) == 0;
}

}  // namespace orv
