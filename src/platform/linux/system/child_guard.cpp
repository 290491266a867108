#include "platform/linux/system/child_guard.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace orv {

namespace {

// Closes every descriptor but `keep_a` and `keep_b`. Async-signal-safe (system calls only).
void CloseAllBut(int keep_a, int keep_b) {
  const unsigned low = static_cast<unsigned>(std::min(keep_a, keep_b));
  const unsigned high = static_cast<unsigned>(std::max(keep_a, keep_b));
  if (low > 0) syscall(SYS_close_range, 0u, low - 1, 0u);
  if (high > low + 1) syscall(SYS_close_range, low + 1, high - 1, 0u);
  syscall(SYS_close_range, high + 1, ~0u, 0u);
}

// The guard process, forked from a process that may run many threads: only async-signal-safe
// calls from here on.
[[noreturn]] void Guard(int release_fd, int child_fd) {
  CloseAllBut(release_fd, child_fd);
  // Out of the terminal's reach: a Ctrl+C meant for the program must not end the guard first.
  setsid();
  signal(SIGINT, SIG_IGN);
  signal(SIGHUP, SIG_IGN);
  signal(SIGTERM, SIG_IGN);
  char byte = 0;
  ssize_t n;
  do {
    n = read(release_fd, &byte, 1);
  } while (n < 0 && errno == EINTR);
  // End of file: the program is gone without releasing the child.
  if (n <= 0) syscall(SYS_pidfd_send_signal, child_fd, SIGKILL, nullptr, 0u);
  _exit(0);
}

}  // namespace

std::unique_ptr<ChildGuard> ChildGuard::Watch(pid_t child) {
  const int child_fd = static_cast<int>(syscall(SYS_pidfd_open, child, 0u));
  if (child_fd < 0) return nullptr;
  // A socket rather than a pipe: a release written after the guard has gone must not raise
  // SIGPIPE here.
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
    close(child_fd);
    return nullptr;
  }
  const pid_t guard = fork();
  if (guard == 0) Guard(fds[0], child_fd);
  close(fds[0]);
  close(child_fd);
  if (guard < 0) {
    close(fds[1]);
    return nullptr;
  }
  return std::unique_ptr<ChildGuard>(new ChildGuard(fds[1], guard));
}

ChildGuard::~ChildGuard() {
  const char release = 'r';
  while (send(release_fd_, &release, 1, MSG_NOSIGNAL) < 0 && errno == EINTR) {
  }
  close(release_fd_);
  while (waitpid(guard_pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace orv
