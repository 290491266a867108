#include "platform/linux/system/glib_program_start.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <glib.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/system/glib_ptr.h"
#include "platform/linux/system/unique_fd.h"
#include "platform/log.h"
#include "shared/utf16.h"

namespace orv {

namespace {

enum class Verb { kOpen, kEdit, kExplore, kRunAs, kOther };

Verb ParseVerb(std::u16string_view word) {
  if (word.empty() || EqualsIgnoreAsciiCase(word, u"open")) return Verb::kOpen;
  if (EqualsIgnoreAsciiCase(word, u"edit")) return Verb::kEdit;
  if (EqualsIgnoreAsciiCase(word, u"explore")) return Verb::kExplore;
  if (EqualsIgnoreAsciiCase(word, u"runas")) return Verb::kRunAs;
  return Verb::kOther;
}

bool Exists(const std::string& path) {
  return g_file_test(path.c_str(), G_FILE_TEST_EXISTS);
}

// A URL names its scheme; a drive letter ("c:") is no scheme.
bool IsUrl(const std::string& text) {
  const char* scheme = g_uri_peek_scheme(text.c_str());
  return scheme != nullptr && std::string_view(scheme).size() >= 2;
}

// The code for a path that cannot be reached: its folder is missing (3) or only the file (2).
int32_t MissingCode(const std::string& path, int error) {
  if (error == EACCES) return kShellAccessDenied;
  if (error == ENOTDIR || error == ENAMETOOLONG || error == ELOOP) return kShellPathNotFound;
  GText dir(g_path_get_dirname(path.c_str()));
  return g_file_test(dir.get(), G_FILE_TEST_IS_DIR) ? kShellFileNotFound : kShellPathNotFound;
}

// A file we may execute whose content is a program: an ELF binary or a script that names its
// interpreter ("#!"). A document that merely carries the execute bit (every file on a FAT,
// NTFS or CIFS mount has it) is opened, not run.
bool IsProgram(const std::string& path) {
  if (access(path.c_str(), X_OK) != 0) return false;
  UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (fd.get() < 0) return false;
  char head[4] = {};
  ssize_t n = read(fd.get(), head, sizeof head);
  if (n >= 4 && std::memcmp(head,
                            "\x7f"
                            "ELF",
                            4) == 0)
    return true;
  return n >= 2 && head[0] == '#' && head[1] == '!';
}

int32_t SpawnErrnoCode(int error) {
  switch (error) {
    case ENOENT:
      return kShellFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kShellPathNotFound;
    case ENOEXEC:
    case ELIBBAD:
    case EINVAL:
      return kShellBadFormat;
    case ENOMEM:
    case EAGAIN:
    case EMFILE:
    case ENFILE:
      return kShellOutOfResources;
    default:
      return kShellAccessDenied;
  }
}

// The parameters as arguments, split by the shell's quoting rules; nothing is expanded or
// run, so metacharacters arrive as text.
std::vector<std::string> SplitParameters(const std::optional<std::u16string>& parameters) {
  std::vector<std::string> args;
  if (!parameters) return args;
  const std::string text = Utf16ToUtf8(*parameters);
  if (text.find_first_not_of(" \t\r\n") == std::string::npos) return args;
  int argc = 0;
  char** raw = nullptr;
  GError* raw_error = nullptr;
  if (!g_shell_parse_argv(text.c_str(), &argc, &raw, &raw_error)) {
    GErrorHandle error(raw_error);
    throw std::runtime_error(std::string("the parameters cannot be split: ") + error->message);
  }
  GStrv argv(raw);
  for (int i = 0; i < argc; ++i) args.emplace_back(argv.get()[i]);
  return args;
}

// Starts the program directly, in the current folder, with standard input from /dev/null and
// the shell's other descriptors (but standard output and error) closed. posix_spawn, unlike GLib's
// spawn functions, never hands a file the kernel refuses to execute to /bin/sh; GLib reaps the
// program when it ends.
int32_t StartProgram(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return kShellOutOfResources;
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t pid = 0;
  int error = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The program's name only: its folder and parameters are the page's.
  GText name(g_path_get_basename(program.c_str()));
  if (error != 0) {
    Log(LogLevel::kInfo, std::string("a page could not start the program ") + name.get() + ": " +
                             std::strerror(error));
    return SpawnErrnoCode(error);
  }
  Log(LogLevel::kInfo, std::string("a page started the program ") + name.get());
  g_child_watch_add(
      pid, [](GPid child, gint, gpointer) { g_spawn_close_pid(child); }, nullptr);
  return kShellOk;
}

// Opens a file, folder or URL with the desktop's default application for it.
int32_t OpenWithDefault(const std::string& uri) {
  GError* raw_error = nullptr;
  GText scheme(g_uri_parse_scheme(uri.c_str()));
  if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &raw_error)) {
    Log(LogLevel::kInfo, std::string("a page opened a ") + (scheme ? scheme.get() : "") +
                             " address with the desktop's default application");
    return kShellOk;
  }
  GErrorHandle error(raw_error);
  if (error->domain == G_IO_ERROR && error->code == G_IO_ERROR_PERMISSION_DENIED) {
    return kShellAccessDenied;
  }
  return kShellNoAssociation;
}

int32_t OpenPathWithDefault(const std::string& path) {
  GError* raw_error = nullptr;
  GText uri(g_filename_to_uri(path.c_str(), nullptr, &raw_error));
  if (!uri) {
    GErrorHandle error(raw_error);
    return kShellPathNotFound;
  }
  return OpenWithDefault(uri.get());
}

}  // namespace

int32_t GlibProgramStart::ShellExecute(const ShellExecuteRequest& request) {
  const Verb verb = ParseVerb(request.operation);
  // Split first: parameters that cannot be split end the call before anything happens.
  const std::vector<std::string> args = SplitParameters(request.parameters);
  std::string path = Utf16ToUtf8(request.file);
  if (path.empty() || path.find('\0') != std::string::npos) return kShellFileNotFound;

  if (!Exists(path) && IsUrl(path)) {
    if (verb == Verb::kOpen) return OpenWithDefault(path);
    return verb == Verb::kRunAs ? kShellAccessDenied : kShellNoAssociation;
  }
  if (path.find('/') == std::string::npos && !Exists(path)) {
    GText found(g_find_program_in_path(path.c_str()));
    if (found) path = found.get();
  }
  // Relative names are taken from the current folder, as the started program would see them.
  GText absolute(g_canonicalize_filename(path.c_str(), nullptr));
  path = absolute.get();

  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return MissingCode(path, errno);
  if (verb == Verb::kRunAs) return kShellAccessDenied;
  if (S_ISDIR(st.st_mode)) {
    return verb == Verb::kOpen || verb == Verb::kExplore ? OpenPathWithDefault(path)
                                                         : kShellNoAssociation;
  }
  switch (verb) {
    case Verb::kOpen:
      if (S_ISREG(st.st_mode) && IsProgram(path)) return StartProgram(path, args);
      return OpenPathWithDefault(path);
    case Verb::kEdit:
      return OpenPathWithDefault(path);
    default:
      return kShellNoAssociation;
  }
}

}  // namespace orv
