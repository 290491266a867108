// A guarded child ends when the process that started it is killed, and stays when released.
#include "platform/linux/system/child_guard.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace orv {
namespace {

// A process that starts a child (sleeping), guards it unless told not to, releases it when
// asked, reports the child's pid through `report` and then waits to be killed.
pid_t StartParent(int report, bool release) {
  const pid_t parent = fork();
  if (parent != 0) return parent;
  const pid_t child = fork();
  if (child == 0) {
    execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
    _exit(127);
  }
  auto guard = ChildGuard::Watch(child);
  if (!guard) _exit(1);
  if (release) guard.reset();
  if (write(report, &child, sizeof child) != sizeof child) _exit(1);
  pause();
  _exit(0);
}

// Whether the process (not a child of this one) ends within `ms`; a zombie counts as ended.
bool EndsWithin(int pidfd, int ms) {
  pollfd p{pidfd, POLLIN, 0};
  return poll(&p, 1, ms) == 1;
}

TEST(ChildGuardTest, KillingTheParentEndsTheChildUnlessReleased) {
  for (const bool release : {false, true}) {
    SCOPED_TRACE(release ? "released" : "guarded");
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t parent = StartParent(fds[1], release);
    pid_t child = -1;
    ASSERT_EQ(read(fds[0], &child, sizeof child), static_cast<ssize_t>(sizeof child));
    close(fds[0]);
    close(fds[1]);
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, child, 0u));
    ASSERT_GE(pidfd, 0);
    EXPECT_FALSE(EndsWithin(pidfd, 100));
    kill(parent, SIGKILL);
    waitpid(parent, nullptr, 0);
    EXPECT_EQ(EndsWithin(pidfd, 3000), !release);
    syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0u);
    close(pidfd);
  }
}

TEST(ChildGuardTest, ReleasingEndsTheGuardAndLeavesTheChild) {
  const pid_t child = fork();
  if (child == 0) {
    execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
    _exit(127);
  }
  auto guard = ChildGuard::Watch(child);
  ASSERT_TRUE(guard);
  const pid_t guard_pid = guard->guard_pid();
  guard.reset();  // reaps the guard, which has ended
  EXPECT_NE(kill(guard_pid, 0), 0);
  EXPECT_EQ(waitpid(child, nullptr, WNOHANG), 0);  // still running
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
}

}  // namespace
}  // namespace orv
