// The texts of the file dialog call: the page's filter text in, the chosen paths out.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/file_dialogs.h"

namespace orv {

// Reads a filter text of description and pattern pairs separated by "|", the patterns of a
// pair separated by ";" ("Text files|*.txt;*.csv|All|*.*"). An empty piece ends the list (as
// the system's own list, whose pieces end with a NUL and which ends at an empty one); a
// description without its patterns is dropped. Blanks around a pattern are dropped.
std::vector<FileFilter> ParseDialogFilter(std::u16string_view text);

// Joins the chosen paths with ";". A path holding a blank, a control character, a double quote
// or ";" is put in double quotes with each double quote inside it doubled, so that the page
// can split the list again.
std::u16string JoinDialogPaths(const std::vector<std::u16string>& paths);

}  // namespace orv
