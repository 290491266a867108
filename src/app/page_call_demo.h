// Calls one method of the external object from the command line, as a page would, and prints
// the result: a way to try the settings store and the file calls without a window.
#pragma once

#include <string>
#include <vector>

#include "shared/variant.h"

namespace orv {

// args: the method name, then its arguments. An argument "#n" is the number n as a page passes
// it (a 32-bit integer when it is a whole number of that range, else a double), "#" alone is
// undefined, anything else is text. Prints the result or the error; exit code 0 on success, 1
// when the call failed (also for the window's methods, which need what this call does not
// have), 2 for an "#n" that is no number.
int RunPageCallDemo(const std::vector<std::string>& args);

// Reads the number of an "#n" argument (the text after "#") into `number`; false when it is no
// decimal number.
bool ReadNumberArgument(const std::string& text, Variant& number);

}  // namespace orv
