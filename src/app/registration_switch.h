// What the command line asks of the program.
#pragma once

#include <string>
#include <vector>

namespace orv {

// True for the registration switches ("/regserver", "-UnRegServer", ... any case). There is
// nothing to register on this system: the program ends at once with success.
bool IsRegistrationSwitch(const std::string& arg);

}  // namespace orv
