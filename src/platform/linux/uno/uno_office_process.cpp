#include "platform/linux/uno/uno_office_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/linux/system/posix_file_system.h"
#include "platform/linux/system/socket_folders.h"
#include "platform/log.h"

extern char** environ;

namespace orv {

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool WriteFileAtomically(const std::string& path, const std::string& text) {
  const std::string temp = path + ".new";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) return false;
  }
  return rename(temp.c_str(), path.c_str()) == 0;
}

// The version the office calls itself (as its configuration says), so that a new profile looks
// like one this version has already run on.
std::string OfficeVersion(const std::string& program_dir) {
  const std::string xcd = ReadFile(program_dir + "/../share/registry/main.xcd");
  static const std::regex kVersion(R"(oor:name="ooSetupVersion">\s*<value>([0-9.]+)</value>)");
  std::smatch match;
  if (std::regex_search(xcd, match, kVersion)) return match[1].str();
  return "7.4";
}

// Settings of a new profile: no first-run work (self tests, what's-new, tips), no document
// recovery or autosave (an office we end would otherwise offer recovery on the next start), no
// warning about saving in a foreign format.
std::string SeedSettings(const std::string& version) {
  auto prop = [](const char* path, const char* name, const std::string& value) {
    return std::string("<item oor:path=\"") + path + "\"><prop oor:name=\"" + name +
           "\" oor:op=\"fuse\"><value>" + value + "</value></prop></item>\n";
  };
  std::string xcu =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" "
      "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n";
  xcu += prop("/org.openoffice.Setup/Product", "ooSetupLastVersion", version);
  xcu += prop("/org.openoffice.Setup/Office", "ooSetupInstCompleted", "true");
  xcu += prop("/org.openoffice.Office.Common/Misc", "FirstRun", "false");
  xcu += prop("/org.openoffice.Office.Common/Misc", "ShowTipOfTheDay", "false");
  xcu += prop("/org.openoffice.Office.Recovery/AutoSave", "Enabled", "false");
  xcu += prop("/org.openoffice.Office.Recovery/RecoveryInfo", "Enabled", "false");
  xcu += prop("/org.openoffice.Office.Common/Save/Document", "WarnAlienFormat", "false");
  xcu += "</oor:items>\n";
  return xcu;
}

// The office learns its profile from this variable of its environment, which only its user
// can read (a command line every user can).
constexpr char kProfileVariable[] = "UserInstallation=";

// Whether `pid` is an office running on the profile folder `profile_dir` (named in its
// environment, or on the command line by earlier versions of this program).
bool OfficeRunsOn(pid_t pid, const std::string& profile_dir) {
  if (pid <= 0 || kill(pid, 0) != 0 || profile_dir.empty()) return false;
  const std::string proc = "/proc/" + std::to_string(pid);
  const std::string url = FileUrlFromPath(profile_dir);
  const std::string environment = '\0' + ReadFile(proc + "/environ");
  std::string cmdline = ReadFile(proc + "/cmdline");
  for (char& c : cmdline) {
    if (c == '\0') c = ' ';
  }
  return environment.find('\0' + std::string(kProfileVariable) + url + '\0') != std::string::npos ||
         cmdline.find("-env:" + std::string(kProfileVariable) + url + " ") != std::string::npos;
}

// The marker beside a profile: "<pid> hidden <profile>" while we drive the office,
// "<pid> shown <profile>" once it belongs to the user.
struct Marker {
  pid_t pid = -1;
  bool shown = false;
  std::string profile;
};

Marker ReadMarker(const std::string& path) {
  std::istringstream in(ReadFile(path));
  Marker marker;
  std::string state;
  in >> marker.pid >> state;
  std::getline(in >> std::ws, marker.profile);
  marker.shown = state == "shown";
  return marker;
}

// The environment of an office: ours, with TMPDIR set to `temp` and the profile named.
std::vector<std::string> OfficeEnvironment(const std::string& temp, const std::string& profile) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::strncmp(*e, "TMPDIR=", 7) != 0 &&
        std::strncmp(*e, kProfileVariable, std::strlen(kProfileVariable)) != 0) {
      env.emplace_back(*e);
    }
  }
  env.push_back("TMPDIR=" + temp);
  env.push_back(kProfileVariable + FileUrlFromPath(profile));
  return env;
}

constexpr char kPipePrefix[] = "orvdesk-office-";

// A pipe name nobody else can know: its socket lies in the machine's shared temporary folder,
// where another user who knew the name could take it first and receive what we send.
std::optional<std::string> UniquePipeName() {
  std::optional<std::string> random = RandomHex(16);
  if (!random) return std::nullopt;
  return kPipePrefix + std::to_string(getpid()) + "-" + *random;
}

// The office's settings with the connection it is to accept: a pipe of that name. It reads
// them from its profile at start, so the name appears on no command line.
std::string WithConnection(std::string xcu, const std::string& pipe_name) {
  static const std::string kName = "oor:name=\"ooSetupConnectionURL\"";
  static const std::string kEnd = "</item>";
  for (size_t at = xcu.find(kName); at != std::string::npos; at = xcu.find(kName)) {
    const size_t begin = xcu.rfind("<item", at);
    size_t end = xcu.find(kEnd, at);
    if (begin == std::string::npos || end == std::string::npos) break;
    end += kEnd.size();
    if (end < xcu.size() && xcu[end] == '\n') ++end;
    xcu.erase(begin, end - begin);
  }
  const std::string item =
      "<item oor:path=\"/org.openoffice.Setup/Office\"><prop oor:name=\"ooSetupConnectionURL\" "
      "oor:op=\"fuse\"><value>pipe,name=" +
      pipe_name + ";urp;StarOffice.ComponentContext</value></prop></item>\n";
  const size_t end = xcu.rfind("</oor:items>");
  if (end == std::string::npos) return xcu;
  return xcu.insert(end, item);
}

// The profile folder of a slot ("<slot>-<random>", or "<slot>" as earlier versions named it),
// or the empty text when it has none. Others of the slot (left by a crash) are removed.
std::string SlotProfile(const std::string& root, const std::string& slot) {
  std::string found;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(root, ec)) {
    const std::string name = entry.path().filename().string();
    if (name != slot && name.rfind(slot + "-", 0) != 0) continue;
    if (!entry.is_directory(ec) || entry.is_symlink(ec)) continue;
    if (found.empty()) {
      found = entry.path().string();
    } else {
      fs::remove_all(entry.path(), ec);
    }
  }
  return found;
}

// Gives the slot's profile a new name nobody can know, keeping what the office has set up in
// it. The office derives the name of its own single-instance pipe in the shared temporary
// folder from the profile's path; a path another user could know would let them take that
// pipe first, and the office would then wait for them forever.
std::optional<std::string> RenameProfile(const std::string& root, const std::string& slot) {
  std::optional<std::string> random = RandomHex(16);
  if (!random) return std::nullopt;
  const std::string fresh = root + "/" + slot + "-" + *random;
  const std::string old = SlotProfile(root, slot);
  if (old.empty() || rename(old.c_str(), fresh.c_str()) != 0) {
    std::error_code ec;
    if (!old.empty()) fs::remove_all(old, ec);
    if (mkdir(fresh.c_str(), 0700) != 0) return std::nullopt;
  }
  if (chmod(fresh.c_str(), 0700) != 0) return std::nullopt;
  return fresh;
}

// The office's end of a pipe is a socket in the machine's temporary folder (fixed there,
// whatever TMPDIR says), named after the pipe and the user.
constexpr char kOfficePipeFolder[] = "/tmp";
std::string OfficePipeFile(const std::string& pipe_name) {
  return "OSL_PIPE_" + std::to_string(getuid()) + "_" + pipe_name;
}

// Removes the socket of a pipe of ours whose office has gone without removing it (it was
// killed): it is this user's, and nobody listens on it.
void RemoveDeadPipe(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == getuid() &&
      NobodyListens(path)) {
    unlink(path.c_str());
  }
}

// The pipes of offices that ended with a program of ours that was killed: nobody was left to
// remove them.
void RemoveDeadPipes() {
  const std::string prefix = OfficePipeFile(kPipePrefix);
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(kOfficePipeFolder, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    // Only pipes of programs that no longer run (the pid in the name), so that a connection
    // attempt never reaches a live office.
    const std::string pid =
        name.substr(prefix.size(), name.find('-', prefix.size()) - prefix.size());
    if (pid.empty() || fs::exists("/proc/" + pid, ec)) continue;
    RemoveDeadPipe(entry.path().string());
  }
}

}  // namespace

std::string FileUrlFromPath(const std::string& path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string url = "file://";
  for (unsigned char c : path) {
    if (isalnum(c) || std::strchr("/-._~!$&'()*+,;=:@", c) != nullptr) {
      url += static_cast<char>(c);
    } else {
      url += '%';
      url += kHex[c >> 4];
      url += kHex[c & 15];
    }
  }
  return url;
}

std::unique_ptr<OfficeProcess> OfficeProcess::Start(const Options& options, std::string& error) {
  std::error_code ec;
  fs::create_directories(options.profile_root, ec);
  // The profiles hold what the user exports and the office's temporary files: theirs only.
  if (ec || chmod(options.profile_root.c_str(), 0700) != 0) {
    error = "cannot create " + options.profile_root + (ec ? ": " + ec.message() : "");
    return nullptr;
  }
  RemoveDeadPipes();
  std::unique_ptr<OfficeProcess> office(new OfficeProcess);
  office->options_ = options;
  for (int slot = 0; slot < options.max_profiles; ++slot) {
    const std::string base = options.profile_root + "/" + std::to_string(slot);
    const int fd = open((base + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) continue;
    // The lock is held by whoever drives an office on this profile; an office handed over to
    // the user is seen by its marker.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      close(fd);
      continue;
    }
    const Marker marker = ReadMarker(base + ".pid");
    if (OfficeRunsOn(marker.pid, marker.profile.empty() ? base : marker.profile)) {
      if (marker.shown) {
        close(fd);
        continue;
      }
      // A hidden office whose driver is gone (the program crashed): nobody can reach it.
      kill(marker.pid, SIGKILL);
      for (int i = 0; i < 100 && kill(marker.pid, 0) == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
    std::optional<std::string> profile = RenameProfile(options.profile_root, std::to_string(slot));
    if (!profile) {
      close(fd);
      continue;
    }
    office->lock_fd_ = fd;
    office->profile_dir_ = *profile;
    office->marker_path_ = base + ".pid";
    break;
  }
  if (office->lock_fd_ < 0) {
    error = "no free office profile under " + options.profile_root;
    return nullptr;
  }
  if (!office->Spawn(error)) return nullptr;
  return office;
}

bool OfficeProcess::Spawn(std::string& error) {
  std::optional<std::string> pipe_name = UniquePipeName();
  if (!pipe_name) {
    error = "no random numbers for the office's pipe";
    return false;
  }
  pipe_name_ = *pipe_name;
  exit_code_.reset();
  // A new profile is seeded so the office skips its first-run work; every start names the
  // pipe it is to listen on in the profile's settings.
  std::error_code ec;
  fs::create_directories(profile_dir_ + "/user", ec);
  const std::string settings = profile_dir_ + "/user/registrymodifications.xcu";
  std::string xcu = ReadFile(settings);
  if (xcu.find("</oor:items>") == std::string::npos) {
    xcu = SeedSettings(OfficeVersion(options_.program_dir));
  }
  if (!WriteFileAtomically(settings, WithConnection(xcu, pipe_name_))) {
    error = "cannot write " + settings;
    return false;
  }
  const std::string program = options_.program_dir + "/soffice.bin";
  // The profile and the pipe are named where only this user can read them (the environment,
  // the profile): the command line is every user's to read.
  std::vector<std::string> args = {program,       "--nologo",      "--nodefault",
                                   "--norestore", "--nolockcheck", "--invisible"};
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  // The office keeps its temporary files in a folder beside its profile, emptied at each start
  // on it: one that is killed (it ended with this program, or was slow to quit) leaves them
  // there instead of in the machine's temporary folder.
  const std::string temp = profile_dir_ + "/tmp";
  fs::remove_all(temp, ec);
  if (mkdir(temp.c_str(), 0700) != 0 || chmod(temp.c_str(), 0700) != 0) {
    error = "cannot create " + temp;
    return false;
  }
  std::vector<std::string> env = OfficeEnvironment(temp, profile_dir_);
  std::vector<char*> envp;
  for (std::string& item : env) envp.push_back(item.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigemptyset(&none);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGCHLD);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGHUP);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  // A session of its own: an office handed to the user does not go when our terminal does.
  posix_spawnattr_setflags(&attr,
                           POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    error = "cannot start " + program + ": " + std::strerror(rc);
    Log(LogLevel::kWarning, error);
    pid_ = -1;
    return false;
  }
  pid_ = pid;
  Log(LogLevel::kInfo, "started the office (" + fs::path(program).filename().string() + ")");
  // A hidden office nobody can reach any more must not stay behind when this program is
  // killed.
  guard_ = ChildGuard::Watch(pid_);
  WriteFileAtomically(marker_path_, std::to_string(pid_) + " hidden " + profile_dir_ + "\n");
  return true;
}

std::optional<int> OfficeProcess::ExitCode() {
  if (exit_code_ || pid_ <= 0) return exit_code_;
  int status = 0;
  const pid_t rc = waitpid(pid_, &status, WNOHANG);
  if (rc == pid_) {
    exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  } else if (rc < 0 && errno == ECHILD) {
    exit_code_ = -1;  // reaped elsewhere
  }
  if (exit_code_) {
    guard_.reset();
    RemoveLeftPipe();
  }
  return exit_code_;
}

std::string OfficeProcess::PipePath() const {
  return (fs::path(kOfficePipeFolder) / OfficePipeFile(pipe_name_)).string();
}

void OfficeProcess::RemoveLeftPipe() const {
  // An office that was killed leaves the socket of its pipe.
  if (!pipe_name_.empty()) RemoveDeadPipe(PipePath());
}

bool OfficeProcess::Restart(std::string& error) {
  if (!ExitCode()) Kill();
  return Spawn(error);
}

bool OfficeProcess::WaitForExit(int milliseconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (!ExitCode()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

void OfficeProcess::Kill() {
  if (pid_ <= 0 || ExitCode()) return;
  kill(pid_, SIGKILL);
  guard_.reset();
  int status = 0;
  if (waitpid(pid_, &status, 0) == pid_) exit_code_ = 128 + SIGKILL;
  RemoveLeftPipe();
}

void OfficeProcess::HandOver() {
  if (handed_over_ || pid_ <= 0 || ExitCode()) return;
  handed_over_ = true;
  // The user's now: it stays when this program ends.
  guard_.reset();
  WriteFileAtomically(marker_path_, std::to_string(pid_) + " shown " + profile_dir_ + "\n");
  // Collects the exit status whenever the user ends the office, so no zombie stays behind.
  std::thread([pid = pid_] { waitpid(pid, nullptr, 0); }).detach();
}

OfficeProcess::~OfficeProcess() {
  if (!handed_over_) {
    Kill();
    unlink(marker_path_.c_str());
  }
  if (lock_fd_ >= 0) close(lock_fd_);
}

}  // namespace orv
