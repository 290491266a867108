// The deployment's configuration files, read with GLib's key file parser.
#include <glib.h>

#include "platform/deployment_files.h"
#include "platform/linux/system/glib_ptr.h"
#include "platform/linux/system/xdg_folders.h"

namespace orv {

namespace {

constexpr char kConfigFile[] = "/OrvDesk/orvdesk.conf";

}  // namespace

std::vector<std::string> DeploymentConfigPaths() {
  std::vector<std::string> paths;
  // Inserting at the front reverses the list: folders A, B come out as B, A, and the XdgConfigHome
  // path follows last.
  for (const std::string& folder : XdgConfigDirs())
    paths.insert(paths.begin(), folder + kConfigFile);
  paths.push_back(XdgConfigHome() + kConfigFile);
  return paths;
}

KeyFileContents ReadKeyFile(const std::string& path) {
  KeyFileContents contents;
  // A missing file is not an error: present stays false and error empty. A file that exists but
  // cannot be loaded has present true and error set.
  if (!g_file_test(path.c_str(), G_FILE_TEST_EXISTS)) return contents;
  contents.present = true;
  KeyFile file(g_key_file_new());
  GError* raw_error = nullptr;
  if (!g_key_file_load_from_file(file.get(), path.c_str(), G_KEY_FILE_NONE, &raw_error)) {
    GErrorHandle error(raw_error);
    contents.error = error != nullptr ? error->message : "cannot be read";
    return contents;
  }
  GStrv groups(g_key_file_get_groups(file.get(), nullptr));
  for (char** group = groups.get(); *group != nullptr; ++group) {
    GStrv keys(g_key_file_get_keys(file.get(), *group, nullptr, nullptr));
    // g_key_file_get_keys returns null on failure, so keys is tested before *key is read.
    for (char** key = keys.get(); keys != nullptr && *key != nullptr; ++key) {
      raw_error = nullptr;
      GText value(g_key_file_get_string(file.get(), *group, *key, &raw_error));
      GErrorHandle error(raw_error);
      if (error != nullptr) {
        // A value with a broken escape: reported with its place like any other bad value.
        contents.error = std::string("group [") + *group + "], key " + *key + ": " + error->message;
        // Items read so far are dropped, so a result with an error never carries half a file: a
        // good first key is lost when the second is broken.
        contents.items.clear();
        return contents;
      }
      contents.items.push_back({*group, *key, value.get()});
    }
  }
  return contents;
}

}  // namespace orv
