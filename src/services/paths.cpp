#include "services/paths.h"

#include <exception>

#include "platform/file_system.h"

namespace orv {

namespace {

std::u16string DataFolder(const Folders& folders) {
  std::u16string folder = SpecialFolderPath(folders, kFolderAppData);
  folder += kPathSeparator;
  folder += kDataFolderName;
  // On a new account even the per-user data folder may be missing: create what is missing.
  // A failure shows later, when the file itself cannot be written.
  if (!IsDirectory(folder)) CreateDirectories(folder);
  return folder;
}

std::u16string ProgramFolder(const Folders& folders) {
  std::u16string exe = folders.ProgramFilePath();
  size_t sep = exe.rfind(kPathSeparator);
  return sep == std::u16string::npos ? std::u16string() : exe.substr(0, sep + 1);
}

}  // namespace

std::u16string SpecialFolderPath(const Folders& folders, int32_t number) {
  return folders.SpecialFolderPath(number).value_or(std::u16string());
}

std::u16string ResolvePath(const Folders& folders, std::u16string_view file_name,
                           const Variant& dir) {
  std::u16string name(file_name);
  try {
    if (IsAbsolutePath(name)) return name;
    if (dir.type() == Variant::Type::kInt32) {
      int32_t n = dir.AsInt32();
      if (n == -2) return ProgramFolder(folders) + name;
      if (n == -1) return DataFolder(folders) + kPathSeparator + name;
      auto special = folders.SpecialFolderPath(n);
      // A number that names no folder: the file would land wherever the program happens to
      // run, so the call fails instead.
      if (!special) return {};
      return *special + kPathSeparator + name;
    }
    if (dir.type() == Variant::Type::kString) return dir.AsString() + name;
  } catch (const std::exception&) {
    // Resolving never fails: the name stays as given.
  }
  return name;
}

std::u16string ExpandPath(const Folders& folders, std::u16string_view file_name) {
  return ResolvePath(folders, file_name, Variant(int32_t{-1}));
}

}  // namespace orv
