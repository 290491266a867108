// The registration switches a command line may carry for another system.
#pragma once

#include <string>
#include <vector>

namespace orv {

// True for the registration switches ("/regserver", "-UnRegServer", ... any case). There is
// nothing to register on this system: the program ends at once with success.
bool IsRegistrationSwitch(const std::string& arg);

// Whether the command line holds a registration switch where an option may stand: before
// "--call" (whose method and arguments are data, "/regserver" among them) and before "--".
bool HasRegistrationSwitch(int argc, const char* const* argv);

}  // namespace orv
