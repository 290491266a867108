// Starting programs and opening documents, folders and URLs through the desktop, with the
// result codes of the Windows shell's ShellExecute (kept so pages see the same numbers).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace orv {

// Result codes: above 32 is success; 32 or less is the failure's code.
inline constexpr int32_t kShellOk = 42;
inline constexpr int32_t kShellOutOfResources = 0;
inline constexpr int32_t kShellFileNotFound = 2;    // ERROR_FILE_NOT_FOUND
inline constexpr int32_t kShellPathNotFound = 3;    // ERROR_PATH_NOT_FOUND
inline constexpr int32_t kShellAccessDenied = 5;    // SE_ERR_ACCESSDENIED
inline constexpr int32_t kShellBadFormat = 11;      // ERROR_BAD_FORMAT
inline constexpr int32_t kShellNoAssociation = 31;  // SE_ERR_NOASSOC

struct ShellExecuteRequest {
  // The operation word: "" or "open", "edit", "explore", "print", "runas", ...
  std::u16string operation;
  // A program, document or folder path, or a URL.
  std::u16string file;
  // The program's parameters as one command-line text; nothing when there are none.
  std::optional<std::u16string> parameters;
  // How the started program's window should show (SW_* numbers).
  int32_t show_command = 0;
  friend bool operator==(const ShellExecuteRequest&, const ShellExecuteRequest&) = default;
};

class ProgramStart {
 public:
  virtual ~ProgramStart() = default;
  // Does what the operation asks for the file and returns at once (a started program is not
  // waited for). The result code as above; never throws for an ordinary failure.
  virtual int32_t ShellExecute(const ShellExecuteRequest& request) = 0;
};

}  // namespace orv
