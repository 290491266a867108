// One office process of ours, on a private profile of its own: the profile is claimed, seeded,
// the office started listening on a pipe of its own, and at the end stopped or handed over.
// Until it is handed over, the office ends with this process, however this process ends.
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/linux/system/child_guard.h"

namespace orv {

class OfficeProcess {
 public:
  struct Options {
    std::string program_dir;   // holds soffice.bin
    std::string profile_root;  // a profile folder per slot beneath it, private to the user
    int max_profiles = 8;
  };

  // Claims a profile that no office runs on, gives it a new name nobody else can know (the
  // office's single-instance pipe is named after it), seeds a new one so the office skips its
  // first-run work, and starts the office. Nothing (and `error` set) when no profile is free or the
  // office cannot be started.
  static std::unique_ptr<OfficeProcess> Start(const Options& options, std::string& error);

  // Ends the office (unless handed over) and frees the profile.
  ~OfficeProcess();
  OfficeProcess(const OfficeProcess&) = delete;
  OfficeProcess& operator=(const OfficeProcess&) = delete;

  // The connection string of the office's listener ("pipe,name=...").
  std::string ConnectDescription() const { return "pipe,name=" + pipe_name_; }
  // The socket of that listener, in the machine's shared temporary folder: to be connected to
  // only while it is this user's socket (IsOwnSocket).
  std::string PipePath() const;
  pid_t pid() const { return pid_; }
  const std::string& profile_dir() const { return profile_dir_; }

  // The exit code once the office has ended (128 + the signal number for a signal).
  std::optional<int> ExitCode();
  // Starts the office again on the same profile (it asks for that with exit code 81 after it
  // has set up a new profile).
  bool Restart(std::string& error);
  // Waits at most `milliseconds` for the office to end; whether it has.
  bool WaitForExit(int milliseconds);
  // Ends the office at once.
  void Kill();
  // The office now belongs to the user and outlives this object; its profile counts as taken
  // while it runs.
  void HandOver();

 private:
  OfficeProcess() = default;
  bool Spawn(std::string& error);
  void RemoveLeftPipe() const;

  Options options_;
  std::string profile_dir_;  // under a new name at each start of the object
  std::string marker_path_;
  std::string pipe_name_;
  int lock_fd_ = -1;
  pid_t pid_ = -1;
  std::optional<int> exit_code_;
  bool handed_over_ = false;
  std::unique_ptr<ChildGuard> guard_;
};

// The URL of a local absolute path (file:///...), with what a URL cannot hold percent-encoded.
std::string FileUrlFromPath(const std::string& path);

}  // namespace orv
