// The shell's texts through gettext (text domain "orvdesk"). The catalogues are found as the web
// extension is: in the build tree in "locale" beside the program, else below the installation
// prefix (bin/../share/locale), wherever the tree was installed or unpacked.
#include <libintl.h>

#include <glib.h>

#include <mutex>

#include "platform/shell_texts.h"

#ifndef ORVDESK_LOCALE_INSTALL_DIR
#define ORVDESK_LOCALE_INSTALL_DIR "share/locale"
#endif

namespace orv {

namespace {

constexpr const char* kDomain = "orvdesk";

std::string CatalogueFolder() {
  if (const char* env = g_getenv("ORVDESK_LOCALE_DIR"); env != nullptr && env[0] == '/') {
    return env;
  }
  gchar* exe = g_file_read_link("/proc/self/exe", nullptr);
  if (exe == nullptr) return "/usr/share/locale";
  gchar* bin = g_path_get_dirname(exe);
  gchar* prefix = g_path_get_dirname(bin);
  std::string beside = std::string(bin) + "/locale";
  std::string installed = ORVDESK_LOCALE_INSTALL_DIR;
  if (!g_path_is_absolute(installed.c_str())) installed = std::string(prefix) + "/" + installed;
  g_free(prefix);
  g_free(bin);
  g_free(exe);
  return g_file_test(beside.c_str(), G_FILE_TEST_IS_DIR) ? beside : installed;
}

void Bind() {
  static std::once_flag once;
  std::call_once(once, [] {
    bindtextdomain(kDomain, CatalogueFolder().c_str());
    bind_textdomain_codeset(kDomain, "UTF-8");
  });
}

}  // namespace

std::string Tr(const char* english) {
  Bind();
  return dgettext(kDomain, english);
}

std::string FillIn(const std::string& pattern, std::initializer_list<std::string> values) {
  std::string out;
  for (size_t i = 0; i < pattern.size(); ++i) {
    size_t n = i + 1 < pattern.size() ? static_cast<size_t>(pattern[i + 1] - '1') : values.size();
    if (pattern[i] == '%' && n < values.size()) {
      out += values.begin()[n];
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

}  // namespace orv
