/*
 * Sets the text directly or with the shell's window briefly active, leaving crossed_ for
 * WaitUntilFetched to read.
 */
#include "platform/linux/wayland/wayland_desktop.h"

namespace orv {

void CrossingClipboard::SetText(std::u16string_view text) {
  const WindowId shell = p_.shell_window ? p_.shell_window() : 0;
  crossed_ = shell != 0 && !p_.x11_window_in_front();
  if (!crossed_) {
    p_.x11.SetText(text);
    return;
  }
  // Read before activate_shell, which changes the foreground.
  const WindowId front = p_.windows.Foreground();
  p_.activate_shell();
  p_.x11.SetText(text);
  p_.wait.Wait(kSettleMs);
  if (front != 0 && front != shell) p_.windows.Activate(front);
}

}  // namespace orv
