// The clipboard as the CLIPBOARD selection owned by this process through GTK, and waits that
// keep GTK's main loop running (so that the selection is served meanwhile).
#include <gtk/gtk.h>

#include <algorithm>
#include <string>

#include "platform/linux/system/main_loop_wait.h"
#include "platform/linux/input/x11_insertion.h"
#include "shared/utf16.h"

namespace orv {

namespace {

class GtkTextClipboard final : public Clipboard {
 public:
  ~GtkTextClipboard() override {
    // Nothing may ask this object for the text any more.
    if (owned_) gtk_clipboard_clear(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
  }

  void SetText(std::u16string_view text) override {
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    text_ = Utf16ToUtf8(text);
    fetched_ = false;
    GtkTargetList* list = gtk_target_list_new(nullptr, 0);
    gtk_target_list_add_text_targets(list, 0);
    int count = 0;
    GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &count);
    owned_ = gtk_clipboard_set_with_data(clipboard, targets, static_cast<guint>(count), &Get,
                                         &Clear, this);
    gtk_target_table_free(targets, count);
    gtk_target_list_unref(list);
    // GTK hands the text to a clipboard manager, where one runs, when the main loop ends.
    gtk_clipboard_set_can_store(clipboard, nullptr, 0);
    // The ownership must reach the server before keys sent next ask the target to paste.
    gdk_display_sync(gdk_display_get_default());
  }

  // Programs may fetch the text more than once for one paste (Calc fetches it two or three
  // times, about 100 ms apart, and pastes what the last fetch gave). The wait therefore goes on
  // after the first fetch until no request has come for a quiet time, within the same bound, so
  // that the next text is not put on the clipboard while the paste is still reading this one.
  // A target that was slow to get to the paste is busy, and its later fetches for the same
  // paste come later too (on a loaded machine Calc's second fetch came up to 0.35 s after its
  // first): the quiet time grows with the time the first fetch took, up to kMaxQuietMs.
  bool WaitUntilFetched(int max_milliseconds) override {
    const gint64 start = g_get_monotonic_time();
    // The loop turns regularly so that the quiet time is noticed without other events.
    RunMainLoopUntil(
        [&] {
          if (!owned_) return true;
          if (!fetched_) return false;
          const gint64 quiet = std::clamp<gint64>(first_fetch_ - start, gint64{kQuietMs} * 1000,
                                                  gint64{kMaxQuietMs} * 1000);
          return g_get_monotonic_time() - last_fetch_ >= quiet;
        },
        max_milliseconds, kQuietTickMs);
    return fetched_ && owned_;
  }

  static constexpr int kQuietMs = 250;
  static constexpr int kMaxQuietMs = 1000;
  static constexpr int kQuietTickMs = 20;

 private:
  static void Get(GtkClipboard*, GtkSelectionData* data, guint, gpointer self) {
    auto* me = static_cast<GtkTextClipboard*>(self);
    gtk_selection_data_set_text(data, me->text_.data(), static_cast<gint>(me->text_.size()));
    me->last_fetch_ = g_get_monotonic_time();
    if (!me->fetched_) me->first_fetch_ = me->last_fetch_;
    me->fetched_ = true;
  }
  // Another program took the clipboard (or this one replaced or cleared it).
  static void Clear(GtkClipboard*, gpointer self) {
    static_cast<GtkTextClipboard*>(self)->owned_ = false;
  }

  std::string text_;
  bool fetched_ = false;
  gint64 first_fetch_ = 0;
  gint64 last_fetch_ = 0;
  bool owned_ = false;
};

class GtkEventWait final : public EventWait {
 public:
  void Wait(int milliseconds) override {
    if (milliseconds > 0) RunMainLoopUntil([] { return false; }, milliseconds);
  }
};

}  // namespace

std::unique_ptr<Clipboard> CreateGtkClipboard() {
  return std::make_unique<GtkTextClipboard>();
}

std::unique_ptr<EventWait> CreateGtkEventWait() {
  return std::make_unique<GtkEventWait>();
}

}  // namespace orv
