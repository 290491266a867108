// Ties a child process's life to this process's: when this process ends without having
// released the child (a crash, SIGKILL), the child is killed too.
//
// A small guard process, forked for the purpose, waits on a socket whose other end only this
// process holds. The kernel closes that end whatever way this process ends; the guard then
// kills the child through a pidfd (which names that very process, never a later one with the
// same number). Released, the guard ends without touching the child.
#pragma once

#include <sys/types.h>

#include <memory>

namespace orv {

class ChildGuard {
 public:
  // Starts guarding `child`; nothing when the guard cannot be started.
  static std::unique_ptr<ChildGuard> Watch(pid_t child);

  // Releases the child: it is left as it is, and the guard ends.
  ~ChildGuard();
  ChildGuard(const ChildGuard&) = delete;
  ChildGuard& operator=(const ChildGuard&) = delete;

  pid_t guard_pid() const { return guard_pid_; }

 private:
  ChildGuard(int release_fd, pid_t guard_pid) : release_fd_(release_fd), guard_pid_(guard_pid) {}

  int release_fd_;
  pid_t guard_pid_;
};

}  // namespace orv
