// Reading the clipboard's text from a thread other than the one that runs GTK.
#pragma once

#include <optional>
#include <string>

namespace orv {

// The text the CLIPBOARD selection holds, read by GTK on the thread that iterates the default
// main context (which must be turning meanwhile: this call only waits). Nothing when the
// clipboard holds no text or no answer comes within `timeout_ms`. Not for that thread itself.
std::optional<std::u16string> ReadClipboardTextFromMainLoop(int timeout_ms);

}  // namespace orv
