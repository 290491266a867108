// The log's lines go to standard error, prefixed with the program's name.
#include <cstdio>

#include "platform/log.h"

namespace orv {

void Log(LogLevel level, const std::string& text) {
  static constexpr const char* kNames[] = {"error", "warning", "info", "debug"};
  std::fprintf(stderr, "orvdesk: %s: %s\n", kNames[static_cast<int>(level)], text.c_str());
}

}  // namespace orv
