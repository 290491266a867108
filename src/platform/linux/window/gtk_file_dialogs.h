// The open and save dialogs as GTK file choosers, modal on the shell's window.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/desktop.h"
#include "platform/file_dialogs.h"

namespace orv {

// Shows GtkFileChooserDialogs (in this process, not through a portal), transient for and modal
// on the shell's window while it is shown. A save asks before replacing an existing file, for
// the name with the default extension appended, and its confirmation carries the dialog's
// title. Needs GTK to be initialised.
class GtkFileDialogs final : public FileDialogs {
 public:
  explicit GtkFileDialogs(const ShellWindow& owner) : owner_(owner) {}

  std::optional<std::vector<std::u16string>> Show(const FileDialogRequest& request) override;

 private:
  const ShellWindow& owner_;
};

}  // namespace orv
