// How the program tells its user that it cannot start.
#pragma once

#include <string>

namespace orv {

// Shows the text in a modal error box with a Close button and returns once the user has closed
// it. Does nothing without a display.
void ShowStartFailure(const std::string& text);

}  // namespace orv
