// The system's open and save file dialogs.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace orv {

// One entry of a dialog's file-type list: its description and the name patterns it shows
// ("*.txt", "*.*"; matched without regard to case, "*.*" matches every name).
struct FileFilter {
  std::u16string name;
  std::vector<std::u16string> patterns;
  friend bool operator==(const FileFilter&, const FileFilter&) = default;
};

struct FileDialogRequest {
  enum class Kind { kOpen, kSave };
  Kind kind = Kind::kOpen;
  // In this order; the first is the one in effect when the dialog opens. None: every file.
  std::vector<FileFilter> filters;
  // Open only: the user may pick several files.
  bool multi_select = false;
  // Save only: appended (after a ".") to a typed name that has no extension. Empty: none.
  std::u16string default_extension;
  // The name the dialog starts with (a bare name, or a path that also names the folder).
  std::u16string file_name;
  // The folder the dialog starts in; empty or not a folder: the dialog's own choice.
  std::u16string folder;
};

class FileDialogs {
 public:
  virtual ~FileDialogs() = default;
  // Shows the dialog modally on the shell's window and waits for the user. The chosen full
  // paths in the dialog's order (exactly one for save), or nothing when the user cancelled.
  // Throws when the dialog cannot be prepared or shown.
  virtual std::optional<std::vector<std::u16string>> Show(const FileDialogRequest& request) = 0;
};

// For runs without a window system (the command-line call): no dialog can be shown.
class UnavailableFileDialogs final : public FileDialogs {
 public:
  std::optional<std::vector<std::u16string>> Show(const FileDialogRequest&) override {
    throw std::runtime_error("no file dialog without a display");
  }
};

}  // namespace orv
