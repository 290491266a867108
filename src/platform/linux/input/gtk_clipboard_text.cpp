#include "platform/linux/input/gtk_clipboard_text.h"

#include <gtk/gtk.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "shared/utf16.h"

namespace orv {

namespace {

struct Request {
  std::mutex mutex;
  std::condition_variable answered;
  bool done = false;
  std::optional<std::string> text;
};

// Runs on the main loop's thread: asks GTK for the text, which answers at once when this
// process owns the clipboard and otherwise once the owner has sent it.
gboolean AskForText(gpointer data) {
  gtk_clipboard_request_text(
      gtk_clipboard_get(GDK_SELECTION_CLIPBOARD),
      +[](GtkClipboard*, const gchar* text, gpointer data) {
        std::unique_ptr<std::shared_ptr<Request>> request(
            static_cast<std::shared_ptr<Request>*>(data));
        {
          std::lock_guard lock((*request)->mutex);
          if (text != nullptr) (*request)->text = text;
          (*request)->done = true;
        }
        (*request)->answered.notify_all();
      },
      data);
  return G_SOURCE_REMOVE;
}

}  // namespace

std::optional<std::u16string> ReadClipboardTextFromMainLoop(int timeout_ms) {
  auto request = std::make_shared<Request>();
  // Queued rather than invoked: g_main_context_invoke would run it on this thread whenever
  // this thread could take the context, and GTK must be called on the main loop's thread only.
  g_idle_add_full(G_PRIORITY_HIGH_IDLE, &AskForText, new std::shared_ptr<Request>(request),
                  nullptr);
  g_main_context_wakeup(nullptr);
  std::unique_lock lock(request->mutex);
  if (!request->answered.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                  [&] { return request->done; })) {
    return std::nullopt;
  }
  if (!request->text) return std::nullopt;
  return Utf8ToUtf16(*request->text);
}

}  // namespace orv
