// The running program's own file.
#pragma once

#include <string_view>

namespace orv {

// Whether the name leads to the running program's own file (the same file, whatever the name:
// a link, another spelling of the folder).
bool IsRunningProgramFile(std::u16string_view path);

}  // namespace orv
