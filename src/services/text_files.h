// Whole text files for the page, scrambled or plain, in the data folder unless named absolute.
#pragma once

#include <string_view>

#include "platform/folders.h"
#include "shared/variant.h"

namespace orv {

// Writes the text to ExpandPath(file_name). Scrambled: the UTF-8 byte-order mark, then UTF-8 of
// ScrambleText(text). Plain: the text in the system's character set ("?" for what it cannot
// hold). Returns a Bool variant: true when the whole file was written. The file is replaced
// atomically; a missing folder gives false, and no folder but the data folder is created.
Variant WriteTextFile(const Folders& folders, std::u16string_view file_name,
                      std::u16string_view text, bool scrambled);

// Reads ExpandPath(file_name). Scrambled: skips the first three bytes, decodes UTF-8 and
// unscrambles. Plain: decodes the system's character set. Returns a String variant, empty when
// the file is missing, a folder, or unreadable.
Variant ReadTextFile(const Folders& folders, std::u16string_view file_name, bool scrambled);

}  // namespace orv
