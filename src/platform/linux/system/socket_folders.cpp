/*
 * Makes a private folder for a socket and clears away folders whose program is gone. The sweep
 * filters entries by name, type and owner, then probes the socket by connecting to it. A folder
 * without a socket is judged by age, as its program may still be about to create one.
 */
#include "platform/linux/system/socket_folders.h"

#include <dirent.h>
#include <errno.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

#include "platform/linux/system/unique_fd.h"

namespace orv {

namespace {

constexpr char kPrefix[] = "orvdesk-";
constexpr time_t kEmptyFolderAge = 600;

bool IsFolderName(const char* name) {
  size_t n = std::strlen(kPrefix);
  return std::strncmp(name, kPrefix, n) == 0 && std::strlen(name) == n + 6;
}

}  // namespace

// False also covers failures to find out, such as a path too long for sun_path, so the sweep keeps
// the folder when in doubt.
bool NobodyListens(const std::string& socket_path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (socket_path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, socket_path.c_str(), socket_path.size() + 1);
  // Non-blocking, so a full backlog fails with EAGAIN at once instead of waiting.
  UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (fd.get() < 0) return false;
  if (connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return false;
  return errno == ECONNREFUSED;
}

std::string MakeSocketFolder(const std::string& base) {
  std::string pattern = base + "/" + kPrefix + "XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return {};
  chmod(pattern.c_str(), 0700);
  return pattern;
}

void RemoveSocketFolder(const std::string& folder) {
  if (folder.empty()) return;
  unlink((folder + "/" + kSocketName).c_str());
  rmdir(folder.c_str());
}

int RemoveStaleSocketFolders(const std::string& base) {
  DIR* dir = opendir(base.c_str());
  if (dir == nullptr) return 0;
  int removed = 0;
  while (dirent* entry = readdir(dir)) {
    if (!IsFolderName(entry->d_name)) continue;
    std::string folder = base + "/" + entry->d_name;
    struct stat st {};
    // lstat keeps a symbolic link with a fitting name from passing as a folder.
    if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) {
      continue;
    }
    std::string socket_path = folder + "/" + kSocketName;
    struct stat sock {};
    bool stale = lstat(socket_path.c_str(), &sock) == 0
                     ? S_ISSOCK(sock.st_mode) && NobodyListens(socket_path)
                     : time(nullptr) - st.st_mtime > kEmptyFolderAge;
    if (!stale) continue;
    RemoveSocketFolder(folder);
    // RemoveSocketFolder reports nothing, so the folder is counted only once it is really gone.
    if (access(folder.c_str(), F_OK) != 0) ++removed;
  }
  closedir(dir);
  return removed;
}

}  // namespace orv
