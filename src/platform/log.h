// The program's log: what a user's administrator or a page's developer reads to learn why a
// start, a page call or a child program failed. Never file contents or setting values.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace orv {

enum class LogLevel { kError, kWarning, kInfo, kDebug };

// Writes one line at `level`; lines above the configured level are dropped. Errors and warnings
// go to standard error as well; every line that is kept goes to the log file once one is open.
// Safe from any thread. Line breaks in `text` become blanks: one call, one line.
void Log(LogLevel level, const std::string& text);

// The most detailed level that is written; info until set.
void SetLogLevel(LogLevel level);
LogLevel CurrentLogLevel();
// "error", "warning", "info" or "debug"; nothing for any other word.
std::optional<LogLevel> LogLevelByName(std::string_view name);

inline constexpr size_t kLogFileBound = size_t{1} << 20;

// The log's folder: $XDG_STATE_HOME/OrvDesk (by default ~/.local/state/OrvDesk).
std::string DefaultLogFolder();
// From here on lines go to `folder`/orvdesk.log as well: the folder is made private (0700), the
// file is the user's alone (0600). A file that would grow beyond `bound` bytes is renamed to
// orvdesk.log.1 (replacing the one before) and a new one begun. False, and standard error only,
// when the folder or the file cannot be used (the reason goes to standard error).
bool OpenLogFile(const std::string& folder, size_t bound = kLogFileBound);
// Standard error only again.
void CloseLogFile();

}  // namespace orv
