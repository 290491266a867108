// Turning the page's file names and folder arguments into paths.
#pragma once

#include <string>
#include <string_view>

#include "platform/folders.h"
#include "shared/variant.h"

namespace orv {

// The name of the program's own folder inside the per-user application data folder.
inline constexpr std::u16string_view kDataFolderName = u"OrvDesk";

// The full path for a file name and a folder argument:
//   absolute names (see IsAbsolutePath) are returned unchanged;
//   Int32 -2: the program file's folder (ending with a separator) + name;
//   Int32 -1: the data folder (created when missing) + separator + name;
//   another Int32 n: special folder n + separator + name; a number that names no folder
//   gives the empty text, which every file call takes as a failure;
//   a String: that text + name, nothing inserted between them;
//   anything else: the name unchanged.
// Never fails.
std::u16string ResolvePath(const Folders& folders, std::u16string_view file_name,
                           const Variant& dir);

// ResolvePath with the data folder (-1).
std::u16string ExpandPath(const Folders& folders, std::u16string_view file_name);

// The path of special folder n without a trailing separator; the empty text when unknown.
std::u16string SpecialFolderPath(const Folders& folders, int32_t number);

}  // namespace orv
