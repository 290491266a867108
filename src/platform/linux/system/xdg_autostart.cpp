/*
 * Keeps a program's log-on start in one desktop entry file. Write quotes the program and its
 * arguments into the Exec line, and GLib's key file adds its own escaping on top. Read undoes
 * these two layers in reverse order, so the quoting and unquoting functions must stay inverse to
 * each other for the program path.
 */
#include "platform/linux/system/xdg_autostart.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <cerrno>
#include <memory>

#include "platform/linux/system/glib_ptr.h"
#include "platform/linux/system/xdg_folders.h"
#include "shared/utf16.h"

namespace orv {

namespace {

constexpr char kGroup[] = "Desktop Entry";

}  // namespace

std::string XdgAutostartEntry::DefaultPath() {
  return XdgConfigHome() + "/autostart/OrvDesk.desktop";
}

// Multi-byte UTF-8 passes through unchanged, as its bytes never equal these ASCII signs. For
// example, 50%$x becomes "50%%\$x", quotes included.
std::string QuoteExecArgument(const std::string& argument) {
  std::string out = "\"";
  for (char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    if (c == '%') out += '%';
    out += c;
  }
  return out + "\"";
}

std::optional<std::string> ExecProgram(const std::string& exec) {
  std::string arg;
  size_t i = exec.find_first_not_of(" \t");
  if (i == std::string::npos) return std::nullopt;
  if (exec[i] == '"') {
    for (++i; i < exec.size(); ++i) {
      char c = exec[i];
      if (c == '"') break;
      // The escaped character is consumed here, so an escaped quote does not end the argument.
      if (c == '\\' && i + 1 < exec.size()) c = exec[++i];
      arg += c;
    }
    if (i >= exec.size()) return std::nullopt;  // no closing quote
  } else {
    size_t end = exec.find_first_of(" \t", i);
    arg = exec.substr(i, end == std::string::npos ? std::string::npos : end - i);
  }
  // Field codes: a doubled % stands for one.
  std::string plain;
  // Skipping the second % of a pair turns a%%b into a%b; a lone % stays.
  for (size_t k = 0; k < arg.size(); ++k) {
    plain += arg[k];
    if (arg[k] == '%' && k + 1 < arg.size() && arg[k + 1] == '%') ++k;
  }
  if (plain.empty()) return std::nullopt;
  return plain;
}

std::optional<std::u16string> XdgAutostartEntry::Read() {
  KeyFile file(g_key_file_new());
  if (!g_key_file_load_from_file(file.get(), path_.c_str(), G_KEY_FILE_NONE, nullptr)) {
    return std::nullopt;
  }
  if (g_key_file_get_boolean(file.get(), kGroup, "Hidden", nullptr)) return std::nullopt;
  GError* raw_error = nullptr;
  // A missing key also gives FALSE; only the error tells it from an explicit false, and with an
  // error the entry counts as enabled.
  gboolean enabled =
      g_key_file_get_boolean(file.get(), kGroup, "X-GNOME-Autostart-enabled", &raw_error);
  GErrorHandle error(raw_error);
  if (error == nullptr && !enabled) return std::nullopt;
  GText exec(g_key_file_get_string(file.get(), kGroup, "Exec", nullptr));
  if (exec == nullptr) return std::nullopt;
  std::optional<std::string> program = ExecProgram(exec.get());
  if (!program) return std::nullopt;
  return Utf8ToUtf16(*program);
}

bool XdgAutostartEntry::Write(std::u16string_view program) {
  // Starting from an empty key file drops an old Hidden=true, which would make Read find nothing.
  KeyFile file(g_key_file_new());
  g_key_file_set_string(file.get(), kGroup, "Type", "Application");
  g_key_file_set_string(file.get(), kGroup, "Name", "OrvDesk");
  const std::string path = Utf16ToUtf8(program);
  std::string exec = QuoteExecArgument(path);
  for (const std::string& arg : arguments) exec += " " + QuoteExecArgument(arg);
  g_key_file_set_string(file.get(), kGroup, "Exec", exec.c_str());
  // A program that has been removed is not started (and gives no error at log-on).
  g_key_file_set_string(file.get(), kGroup, "TryExec", path.c_str());
  g_key_file_set_boolean(file.get(), kGroup, "X-GNOME-Autostart-enabled", TRUE);
  gsize length = 0;
  GText data(g_key_file_to_data(file.get(), &length, nullptr));
  GText dir(g_path_get_dirname(path_.c_str()));
  // The folder must exist first, as GLib writes a temporary file there and renames it over the
  // target.
  return g_mkdir_with_parents(dir.get(), 0700) == 0 &&
         g_file_set_contents(path_.c_str(), data.get(), static_cast<gssize>(length), nullptr);
}

bool XdgAutostartEntry::Remove() {
  // An entry that is already gone counts as removed.
  return g_unlink(path_.c_str()) == 0 || errno == ENOENT;
}

}  // namespace orv
