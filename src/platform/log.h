// The program's log: what a user's administrator or a page's developer reads to learn why a
// start, a page call or a child program failed. Never file contents or setting values.
#pragma once

#include <string>

namespace orv {

enum class LogLevel { kError, kWarning, kInfo, kDebug };

// Writes one line at `level`; lines above the configured level are dropped.
void Log(LogLevel level, const std::string& text);

}  // namespace orv
