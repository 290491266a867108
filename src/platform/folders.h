// Where the user's folders and the program file are.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace orv {

// Special folder numbers the program itself uses.
inline constexpr int32_t kFolderAppData = 26;

class Folders {
 public:
  virtual ~Folders() = default;

  // The path of a special folder by its number (0 desktop, 5 documents, 26 per-user
  // application data, ...), without a trailing separator; nothing for an unknown number.
  virtual std::optional<std::u16string> SpecialFolderPath(int32_t number) const = 0;

  // The full path of the running program file.
  virtual std::u16string ProgramFilePath() const = 0;
};

}  // namespace orv
