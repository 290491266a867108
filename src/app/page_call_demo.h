// Calls one method of the external object from the command line, as a page would, and prints
// the result: a way to try the settings store and the file calls without a window.
#pragma once

#include <string>
#include <vector>

namespace orv {

// args: the method name, then its arguments. An argument "#n" is the 32-bit integer n, "#"
// alone is undefined, anything else is text. Prints the result or the error; exit code 0 on
// success, 1 when the call failed (also for the window's and the browser's methods, which
// need what this call does not have).
int RunPageCallDemo(const std::vector<std::string>& args);

}  // namespace orv
