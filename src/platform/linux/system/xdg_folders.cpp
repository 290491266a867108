/*
 * Works out where the user's folders and the running program's file are. Base folders come from
 * environment variables with fallbacks below the home folder, and the user folders come from
 * user-dirs.dirs inside the configuration folder, so HomeDir and XdgConfigHome feed most other
 * lookups. SpecialFolderPath maps a folder number onto these results. Paths are built as UTF-8 and
 * converted to UTF-16 at the class's public methods.
 */
#include "platform/linux/system/xdg_folders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string_view>

#include "shared/utf16.h"

namespace orv {

namespace {

std::string EnvOr(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  // The XDG rules ignore relative paths in these variables.
  if (v != nullptr && v[0] == '/') return v;
  // Unset, empty and relative values all end here.
  return fallback;
}

// A folder from $XDG_CONFIG_HOME/user-dirs.dirs (lines like XDG_DESKTOP_DIR="$HOME/Desktop"),
// else $HOME/<default_name>.
std::string UserDir(std::string_view key, const char* default_name) {
  std::ifstream in(XdgConfigHome() + "/user-dirs.dirs");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    size_t eq = line.find('=');
    // The name must fill the line up to the equals sign exactly, so a line with leading blanks is
    // skipped.
    if (eq == std::string::npos || std::string_view(line).substr(0, eq) != key) continue;
    std::string value = line.substr(eq + 1);
    // The size check keeps a single quote sign from counting as both the opening and the closing
    // one.
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') continue;
    value = value.substr(1, value.size() - 2);
    if (value.rfind("$HOME", 0) == 0) {
      // 5 is the length of "$HOME": with the home folder /home/u, "$HOME/Desktop" becomes
      // /home/u/Desktop.
      value = HomeDir() + value.substr(5);
    } else if (value.empty() || value[0] != '/') {
      continue;
    }
    while (value.size() > 1 && value.back() == '/') value.pop_back();
    return value;
  }
  // Reached when the file cannot be read or has no usable line for the key.
  return HomeDir() + "/" + default_name;
}

}  // namespace

std::string HomeDir() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return home;
  // The account record lies in storage owned by the C library; returning a std::string copies the
  // path out of it.
  if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr) {
    return pw->pw_dir;
  }
  return "/";
}

std::string XdgConfigHome() { return EnvOr("XDG_CONFIG_HOME", HomeDir() + "/.config"); }
std::vector<std::string> XdgConfigDirs() {
  std::vector<std::string> folders;
  const char* v = std::getenv("XDG_CONFIG_DIRS");
  std::string_view rest = v != nullptr ? v : "";
  while (!rest.empty()) {
    size_t colon = rest.find(':');
    // Without a colon, substr takes the whole rest, and the next line then empties it to end the
    // loop. For example, "/a/:rel::/b" gives /a and /b.
    std::string folder(rest.substr(0, colon));
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    if (!folder.empty() && folder[0] == '/') folders.push_back(folder);
  }
  // Also covers a variable that is set but holds no absolute path, so callers get at least one
  // folder.
  if (folders.empty()) folders.push_back("/etc/xdg");
  return folders;
}
std::string XdgDataHome() { return EnvOr("XDG_DATA_HOME", HomeDir() + "/.local/share"); }
std::string XdgCacheHome() { return EnvOr("XDG_CACHE_HOME", HomeDir() + "/.cache"); }
std::string XdgStateHome() { return EnvOr("XDG_STATE_HOME", HomeDir() + "/.local/state"); }
std::string XdgRuntimeDir() { return EnvOr("XDG_RUNTIME_DIR", std::string()); }

// The path is computed without checking that the folder exists; a number outside the cases gives
// nothing.
std::optional<std::u16string> XdgFolders::SpecialFolderPath(int32_t number) const {
  std::string path;
  switch (number) {
    case 0:   // desktop
    case 16:  // desktop folder
      path = UserDir("XDG_DESKTOP_DIR", "Desktop");
      break;
    case 5:  // documents
      path = UserDir("XDG_DOCUMENTS_DIR", "Documents");
      break;
    case 13:  // music
      path = UserDir("XDG_MUSIC_DIR", "Music");
      break;
    case 14:  // videos
      path = UserDir("XDG_VIDEOS_DIR", "Videos");
      break;
    case 21:  // templates
      path = UserDir("XDG_TEMPLATES_DIR", "Templates");
      break;
    case 39:  // pictures
      path = UserDir("XDG_PICTURES_DIR", "Pictures");
      break;
    case 2:   // the start menu's programs
    case 11:  // the start menu
      path = XdgDataHome() + "/applications";
      break;
    case 7:  // autostart
      path = XdgConfigHome() + "/autostart";
      break;
    case 20:  // fonts
      path = XdgDataHome() + "/fonts";
      break;
    case 26:  // per-user application data
      path = XdgDataHome();
      break;
    case 28:  // local (non-roaming) application data
    case 32:  // internet cache
      path = XdgCacheHome();
      break;
    case 40:  // the user's profile
      path = HomeDir();
      break;
    default:
      return std::nullopt;
  }
  return Utf8ToUtf16(path);
}

std::string InstalledPath(std::string link) {
  constexpr std::string_view kDeleted = " (deleted)";
  struct stat st {};
  // The suffix is cut only when no file has the whole name, so a program really called "app
  // (deleted)" keeps it. lstat does not follow links, so a dangling link of that name counts as
  // existing too.
  if (link.ends_with(kDeleted) && lstat(link.c_str(), &st) != 0) {
    link.resize(link.size() - kDeleted.size());
  }
  return link;
}

std::u16string XdgFolders::ProgramFilePath() const {
  std::string buf(4096, '\0');
  ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
  if (n <= 0) return {};
  // readlink adds no terminating NUL; its return value is the path's length, and the buffer is cut
  // to it.
  buf.resize(static_cast<size_t>(n));
  return Utf8ToUtf16(InstalledPath(std::move(buf)));
}

}  // namespace orv
