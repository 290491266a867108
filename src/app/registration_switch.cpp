/*
 * Tells whether a command line carries a registration switch, comparing an argument without its
 * leading slash or dash with four fixed words.
 */
#include "app/registration_switch.h"

#include <strings.h>

namespace orv {

bool IsRegistrationSwitch(const std::string& arg) {
  if (arg.size() < 2 || (arg[0] != '/' && arg[0] != '-')) return false;
  const char* word = arg.c_str() + 1;
  for (const char* s : {"regserver", "unregserver", "regserverperuser", "unregserverperuser"}) {
    if (strcasecmp(word, s) == 0) return true;
  }
  return false;
}

bool HasRegistrationSwitch(int argc, const char* const* argv) {
  // Starts at 1, since argv[0] holds the program's name.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--call" || arg == "--") return false;
    if (IsRegistrationSwitch(arg)) return true;
  }
  return false;
}

}  // namespace orv
