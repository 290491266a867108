/*
 * Walks one base folder, picks entries by the pid in their names, and deletes the matching
 * folders. Both removers pass a pid test to RemoveWhere, which parses the name, applies the test,
 * then checks type and owner before RemoveFolder empties and removes it. A base that cannot be
 * opened yields 0.
 */
#include "platform/linux/system/engine_sandbox_folders.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <glib.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>

namespace orv {

namespace {

constexpr char kPrefix[] = "webkit-";

// The pid in a name "webkit-<pid>-<n>", or 0 when the name is not of that form.
pid_t PidOfName(const char* name) {
  size_t n = std::strlen(kPrefix);
  if (std::strncmp(name, kPrefix, n) != 0) return 0;
  const char* p = name + n;
  char* end = nullptr;
  errno = 0;
  long pid = std::strtol(p, &end, 10);
  // strtol reports overflow only through errno, hence the reset above. "webkit-1234-5" stops at
  // the second dash and gives 1234; "webkit-1234-" and "webkit-1234-5a" give 0.
  if (errno != 0 || end == p || *end != '-' || pid <= 0 || pid > INT32_MAX) return 0;
  const char* number = end + 1;
  if (*number == '\0' || std::strspn(number, "0123456789") != std::strlen(number)) return 0;
  return static_cast<pid_t>(pid);
}

// Removes the entries of the folder `name` in `base_fd` and the folder; nothing is followed.
bool RemoveFolder(int base_fd, const char* name) {
  int fd = openat(base_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    close(fd);
    return false;
  }
  while (dirent* entry = readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    unlinkat(dirfd(dir), entry->d_name, 0);  // a folder inside refuses, and stays
  }
  closedir(dir);
  // Succeeds only on an empty folder, so anything left inside makes this false and the folder goes
  // uncounted.
  return unlinkat(base_fd, name, AT_REMOVEDIR) == 0;
}

int RemoveWhere(const std::string& base, const std::function<bool(pid_t)>& remove) {
  int base_fd = open(base.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (base_fd < 0) return 0;
  // On success the stream owns base_fd and closedir releases it; only the failure path closes it
  // directly.
  DIR* dir = fdopendir(base_fd);
  if (dir == nullptr) {
    close(base_fd);
    return 0;
  }
  int removed = 0;
  while (dirent* entry = readdir(dir)) {
    pid_t pid = PidOfName(entry->d_name);
    if (pid == 0 || !remove(pid)) continue;
    struct stat st {};
    if (fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode) ||
        st.st_uid != getuid()) {
      continue;
    }
    if (RemoveFolder(dirfd(dir), entry->d_name)) ++removed;
  }
  closedir(dir);
  return removed;
}

}  // namespace

std::string EngineSandboxBase() {
  return std::string(g_get_user_runtime_dir()) + "/.flatpak";
}

int RemoveEngineSandboxFolders(const std::string& base, pid_t pid) {
  return RemoveWhere(base, [pid](pid_t of) { return of == pid; });
}

int RemoveStaleEngineSandboxFolders(const std::string& base) {
  // Signal 0 delivers nothing and only probes. EPERM means the process exists under another user,
  // so only ESRCH counts as gone.
  return RemoveWhere(base, [](pid_t of) { return kill(of, 0) != 0 && errno == ESRCH; });
}

}  // namespace orv
