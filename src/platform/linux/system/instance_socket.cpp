#include "platform/linux/system/instance_socket.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <glib-unix.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/linux/system/glib_ptr.h"
#include "platform/linux/system/unique_fd.h"

namespace orv {

namespace {

constexpr char kFolderPrefix[] = "orvdesk-one-";
constexpr int kLockWaitMs = 3000;

bool FillAddress(const std::string& path, sockaddr_un* addr) {
  *addr = sockaddr_un{};
  addr->sun_family = AF_UNIX;
  if (path.size() >= sizeof addr->sun_path) return false;
  std::memcpy(addr->sun_path, path.c_str(), path.size() + 1);
  return true;
}

bool PeerIsThisUser(int fd) {
  ucred cred{};
  socklen_t size = sizeof cred;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) == 0 && cred.uid == getuid();
}

// Waits until `fd` is ready for `events` or `timeout_ms` has passed.
bool WaitFd(int fd, short events, int timeout_ms) {
  pollfd p{fd, events, 0};
  int n;
  do {
    n = poll(&p, 1, timeout_ms);
  } while (n < 0 && errno == EINTR);
  return n > 0;
}

// Holds an exclusive lock on the folder while a start looks for the running program and takes
// its place, so that two starts at once cannot both take it. Only a moment is waited: a start
// that finds the lock held longer goes on without it.
class FolderLock {
 public:
  explicit FolderLock(const std::string& folder)
      : fd_(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)) {
    if (fd_.get() < 0) return;
    for (int waited = 0; waited < kLockWaitMs; waited += 10) {
      if (flock(fd_.get(), LOCK_EX | LOCK_NB) == 0) return;
      if (errno != EWOULDBLOCK && errno != EINTR) return;
      g_usleep(10000);
    }
  }

 private:
  UniqueFd fd_;
};

enum class Reach { kNobody, kAnswered, kRefused, kSilent };

// Sends the request to the program listening at `path` and reads its answer.
Reach Ask(const std::string& path, const std::string& request, int answer_timeout_ms) {
  sockaddr_un addr{};
  if (!FillAddress(path, &addr)) return Reach::kNobody;
  UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return Reach::kNobody;
  // A listener whose backlog is full makes the connection wait: a busy or hung program, not a
  // missing one. The wait is bounded like the answer's.
  timeval bound{answer_timeout_ms / 1000, (answer_timeout_ms % 1000) * 1000};
  setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
  if (connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    return errno == ECONNREFUSED || errno == ENOENT ? Reach::kNobody : Reach::kSilent;
  }
  // Whoever listens must be this user: another user's program gets no request.
  if (!PeerIsThisUser(fd.get())) return Reach::kNobody;
  std::string line = request + "\n";
  if (send(fd.get(), line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) {
    return Reach::kSilent;
  }
  std::string answer;
  char buf[64];
  while (answer.find('\n') == std::string::npos && answer.size() < sizeof buf) {
    if (!WaitFd(fd.get(), POLLIN, answer_timeout_ms)) return Reach::kSilent;
    ssize_t n = read(fd.get(), buf, sizeof buf);
    if (n <= 0) return Reach::kSilent;
    answer.append(buf, static_cast<size_t>(n));
  }
  return answer.rfind("ok\n", 0) == 0 ? Reach::kAnswered : Reach::kRefused;
}

}  // namespace

std::string DisplayKey(const char* display) {
  if (display == nullptr || display[0] == '\0') return {};
  std::string d = display;
  size_t colon = d.rfind(':');
  if (colon != std::string::npos) {
    std::string host = d.substr(0, colon);
    std::string number = d.substr(colon + 1);
    // The screen after the display number shares the display.
    if (size_t dot = number.find('.'); dot != std::string::npos) number.resize(dot);
    if (host == "unix" || host == "localhost/unix") host.clear();
    d = host + ":" + number;
  }
  std::replace(d.begin(), d.end(), '/', '_');
  return d;
}

bool IsPrivateFolder(const std::string& path) {
  struct stat st {};
  return !path.empty() && path[0] == '/' && lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
         st.st_uid == getuid() && (st.st_mode & 077) == 0;
}

std::string InstanceFolder() {
  if (const char* runtime = g_getenv("XDG_RUNTIME_DIR");
      runtime != nullptr && IsPrivateFolder(runtime)) {
    return runtime;
  }
  // No private runtime folder: a folder of this user's own in the shared temporary folder, with
  // a name nobody can take first. Another user's folders of that name are passed over.
  std::string base = g_get_tmp_dir();
  std::vector<std::string> found;
  if (DIR* dir = opendir(base.c_str())) {
    while (dirent* entry = readdir(dir)) {
      if (std::strncmp(entry->d_name, kFolderPrefix, std::strlen(kFolderPrefix)) != 0) continue;
      std::string folder = base + "/" + entry->d_name;
      if (IsPrivateFolder(folder)) found.push_back(folder);
    }
    closedir(dir);
  }
  if (!found.empty()) return *std::min_element(found.begin(), found.end());
  std::string made = base + "/" + kFolderPrefix + "XXXXXX";
  if (mkdtemp(made.data()) == nullptr) return {};
  return made;
}

InstanceSocket::InstanceSocket(int listen_fd, std::string path, bool remove_folder)
    : listen_fd_(listen_fd), path_(std::move(path)), remove_folder_(remove_folder) {
  struct stat st {};
  if (lstat(path_.c_str(), &st) == 0) inode_ = st.st_ino;
  listen_watch_ = g_unix_fd_add(
      listen_fd_, G_IO_IN,
      [](gint, GIOCondition, gpointer self) -> gboolean {
        static_cast<InstanceSocket*>(self)->Accept();
        return G_SOURCE_CONTINUE;
      },
      this);
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    signal_sources_.push_back(g_unix_signal_add(
        signal,
        [](gpointer self) -> gboolean {
          static_cast<InstanceSocket*>(self)->RemoveSocket();
          return G_SOURCE_CONTINUE;
        },
        this));
  }
}

InstanceSocket::~InstanceSocket() {
  for (guint source : signal_sources_) g_source_remove(source);
  while (!connections_.empty()) Drop(connections_.begin()->first);
  if (listen_watch_ != 0) g_source_remove(listen_watch_);
  close(listen_fd_);
  RemoveSocket();
}

void InstanceSocket::RemoveSocket() {
  // A later program may have found the socket dead (this one hung) and put its own there.
  struct stat st {};
  if (lstat(path_.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_ino == inode_) {
    unlink(path_.c_str());
  }
  if (remove_folder_) {
    GText folder(g_path_get_dirname(path_.c_str()));
    rmdir(folder.get());  // stays while another display's socket is in it
  }
}

void InstanceSocket::Accept() {
  for (;;) {
    int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    if (!PeerIsThisUser(fd)) {
      close(fd);
      continue;
    }
    // GLib does not dispatch a source again while it runs, so a handler that runs a nested loop
    // is not entered twice for one connection.
    connections_[fd].watch = g_unix_fd_add(
        fd, G_IO_IN,
        [](gint ready, GIOCondition, gpointer self) -> gboolean {
          return static_cast<InstanceSocket*>(self)->Read(ready) ? G_SOURCE_CONTINUE
                                                                 : G_SOURCE_REMOVE;
        },
        this);
  }
}

bool InstanceSocket::Read(int fd) {
  auto finish = [&] {
    connections_[fd].watch = 0;  // the source goes as the callback returns
    Drop(fd);
    return false;
  };
  char buf[256];
  ssize_t n = read(fd, buf, sizeof buf);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
  if (n <= 0) return finish();
  std::string& received = connections_[fd].received;
  received.append(buf, static_cast<size_t>(n));
  size_t end = received.find('\n');
  if (end == std::string::npos) return received.size() <= kMaxRequest || finish();
  if (end > kMaxRequest) return finish();
  std::string request = received.substr(0, end);
  bool done = on_request && on_request(request);
  const char* answer = done ? "ok\n" : "refused\n";
  (void)!send(fd, answer, std::strlen(answer), MSG_NOSIGNAL | MSG_DONTWAIT);
  return finish();
}

void InstanceSocket::Drop(int fd) {
  auto it = connections_.find(fd);
  if (it == connections_.end()) return;
  if (it->second.watch != 0) g_source_remove(it->second.watch);
  connections_.erase(it);
  close(fd);
}

InstanceClaim ClaimInstanceIn(const std::string& folder, const std::string& key,
                              const std::string& request, int answer_timeout_ms) {
  InstanceClaim claim;
  if (key.empty()) {
    claim.outcome = InstanceClaim::Outcome::kNoDisplay;
    return claim;
  }
  if (folder.empty()) return claim;
  std::string path = folder + "/orvdesk-display-" + key + ".sock";
  sockaddr_un addr{};
  if (!FillAddress(path, &addr)) return claim;
  FolderLock lock(folder);
  struct stat st {};
  if (lstat(path.c_str(), &st) == 0) {
    if (S_ISSOCK(st.st_mode) && st.st_uid == getuid()) {
      switch (Ask(path, request, answer_timeout_ms)) {
        case Reach::kAnswered:
          claim.outcome = InstanceClaim::Outcome::kHandedOver;
          return claim;
        case Reach::kRefused:
          claim.outcome = InstanceClaim::Outcome::kRefused;
          return claim;
        case Reach::kSilent:
          claim.outcome = InstanceClaim::Outcome::kNoAnswer;
          return claim;
        case Reach::kNobody:
          break;  // left by a program that was killed
      }
    } else {
      std::fprintf(stderr, "orvdesk: %s is not this user's socket (owner uid %u); it is replaced\n",
                   path.c_str(), static_cast<unsigned>(st.st_uid));
    }
    if (unlink(path.c_str()) != 0) return claim;
  }
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return claim;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 8) != 0) {
    close(fd);
    return claim;
  }
  chmod(path.c_str(), 0600);
  GText name(g_path_get_basename(folder.c_str()));
  bool own_folder = g_str_has_prefix(name.get(), kFolderPrefix);
  claim.listener = std::make_unique<InstanceSocket>(fd, path, own_folder);
  claim.outcome = InstanceClaim::Outcome::kFirst;
  return claim;
}

InstanceClaim ClaimInstance(const std::string& request) {
  // The answer may come only once the running program's start has reached its main loop.
  constexpr int kAnswerTimeoutMs = 30000;
  return ClaimInstanceIn(InstanceFolder(), DisplayKey(g_getenv("DISPLAY")), request,
                         kAnswerTimeoutMs);
}

}  // namespace orv
