#include "platform/linux/window/gtk_file_dialogs.h"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/linux/system/glib_ptr.h"
#include "shared/utf16.h"

// After the project's headers: the X11 headers define macros.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace orv {

namespace {

struct WidgetDestroy {
  void operator()(GtkWidget* widget) const { gtk_widget_destroy(widget); }
};
using DialogHandle = std::unique_ptr<GtkWidget, WidgetDestroy>;

// GTK's own texts for its dialogs, in the user's language where GTK has them.
const char* GtkText(const char* text) {
  return g_dgettext("gtk30", text);
}

// The shell's own top-level window while it is shown, so the dialog can sit on it.
GtkWindow* OwnerWindow(const ShellWindow& owner) {
  const uint64_t id = owner.NativeWindowId();
  if (id == 0) return nullptr;
  GList* toplevels = gtk_window_list_toplevels();
  GtkWindow* found = nullptr;
  for (GList* item = toplevels; item != nullptr; item = item->next) {
    GtkWidget* widget = GTK_WIDGET(item->data);
    GdkWindow* window = gtk_widget_get_window(widget);
    if (window != nullptr && GDK_IS_X11_WINDOW(window) && gdk_x11_window_get_xid(window) == id &&
        gtk_widget_get_visible(widget)) {
      found = GTK_WINDOW(widget);
      break;
    }
  }
  g_list_free(toplevels);
  return found;
}

// The name patterns of one filter entry. Names are matched without regard to case, and "*.*"
// matches every name, as the page expects from the filter texts it was written for.
struct PatternList {
  PatternList() = default;
  PatternList(const PatternList&) = delete;
  PatternList& operator=(const PatternList&) = delete;
  ~PatternList() {
    for (GPatternSpec* pattern : patterns) g_pattern_spec_free(pattern);
  }
  std::vector<GPatternSpec*> patterns;
  bool matches_all = false;
};

gboolean MatchesPatterns(const GtkFileFilterInfo* info, gpointer data) noexcept {
  const auto* list = static_cast<const PatternList*>(data);
  if (list->matches_all) return TRUE;
  if (info->display_name == nullptr) return FALSE;
  GText folded(g_utf8_casefold(info->display_name, -1));
  const size_t length = std::char_traits<char>::length(folded.get());
  for (GPatternSpec* pattern : list->patterns) {
    if (g_pattern_spec_match(pattern, length, folded.get(), nullptr)) return TRUE;
  }
  return FALSE;
}

void FreePatterns(gpointer data) noexcept {
  delete static_cast<PatternList*>(data);
}

void AddFilters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
  for (const FileFilter& entry : filters) {
    auto list = std::make_unique<PatternList>();
    for (const std::u16string& pattern : entry.patterns) {
      const std::string text = Utf16ToUtf8(pattern);
      if (text == "*" || text == "*.*") {
        list->matches_all = true;
        continue;
      }
      GText folded(g_utf8_casefold(text.c_str(), -1));
      list->patterns.push_back(g_pattern_spec_new(folded.get()));
    }
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, Utf16ToUtf8(entry.name).c_str());
    gtk_file_filter_add_custom(filter, GTK_FILE_FILTER_DISPLAY_NAME, &MatchesPatterns,
                               list.release(), &FreePatterns);
    // The chooser takes the filter; the first one added is in effect at the start.
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

// The folder and the name the dialog starts with. A name that holds a folder of its own
// (absolute, or relative to the start folder) moves the dialog there.
void SetStart(GtkFileChooser* chooser, bool save, const std::string& folder,
              const std::string& name) {
  if (!folder.empty() && g_file_test(folder.c_str(), G_FILE_TEST_IS_DIR)) {
    gtk_file_chooser_set_current_folder(chooser, folder.c_str());
  }
  if (name.empty()) return;
  if (save && name.find('/') == std::string::npos) {
    gtk_file_chooser_set_current_name(chooser, name.c_str());
    return;
  }
  GText path(g_canonicalize_filename(name.c_str(), folder.empty() ? nullptr : folder.c_str()));
  if (save) {
    GText dir(g_path_get_dirname(path.get()));
    GText base(g_path_get_basename(path.get()));
    if (g_file_test(dir.get(), G_FILE_TEST_IS_DIR)) {
      gtk_file_chooser_set_current_folder(chooser, dir.get());
    }
    gtk_file_chooser_set_current_name(chooser, base.get());
  } else if (g_file_test(path.get(), G_FILE_TEST_EXISTS)) {
    gtk_file_chooser_select_filename(chooser, path.get());
  }
}

// Whether the last part of the path has an extension: a "." after its first character.
bool HasExtension(const std::string& path) {
  const size_t slash = path.rfind('/');
  const size_t start = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = path.rfind('.');
  return dot != std::string::npos && dot > start;
}

// Asks before an existing file is replaced, with GTK's own question.
bool ConfirmReplace(GtkWindow* parent, const char* title, const std::string& path) {
  GText base(g_filename_display_basename(path.c_str()));
  GText dir(g_path_get_dirname(path.c_str()));
  GText dir_name(g_filename_display_basename(dir.get()));
  DialogHandle box(gtk_message_dialog_new(
      parent, GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE,
      GtkText("A file named “%s” already exists.  Do you want to replace it?"), base.get()));
  gtk_message_dialog_format_secondary_text(
      GTK_MESSAGE_DIALOG(box.get()),
      GtkText("The file already exists in “%s”.  Replacing it will overwrite its contents."),
      dir_name.get());
  gtk_window_set_title(GTK_WINDOW(box.get()), title);
  gtk_dialog_add_button(GTK_DIALOG(box.get()), GtkText("_Cancel"), GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(box.get()), GtkText("_Replace"), GTK_RESPONSE_ACCEPT);
  gtk_dialog_set_default_response(GTK_DIALOG(box.get()), GTK_RESPONSE_ACCEPT);
  return gtk_dialog_run(GTK_DIALOG(box.get())) == GTK_RESPONSE_ACCEPT;
}

// What the save dialog's response handler works with.
struct SaveState {
  std::string default_extension;
  const char* title = nullptr;
  std::string chosen;
  bool failed = false;
};

// Runs before the dialog closes on "Save": appends the default extension to a name without
// one, and asks before that final name replaces an existing file. Stopping the response keeps
// the dialog open for another choice.
void OnSaveResponse(GtkDialog* dialog, gint response, gpointer data) noexcept {
  if (response != GTK_RESPONSE_ACCEPT) return;
  auto* state = static_cast<SaveState*>(data);
  try {
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    GText name(gtk_file_chooser_get_filename(chooser));
    if (!name) {
      g_signal_stop_emission_by_name(dialog, "response");
      return;
    }
    std::string path(name.get());
    if (!state->default_extension.empty() && !HasExtension(path)) {
      path += "." + state->default_extension;
    }
    if (g_file_test(path.c_str(), G_FILE_TEST_IS_DIR)) {
      gtk_file_chooser_set_current_folder(chooser, path.c_str());
      g_signal_stop_emission_by_name(dialog, "response");
      return;
    }
    if (g_file_test(path.c_str(), G_FILE_TEST_EXISTS) &&
        !ConfirmReplace(GTK_WINDOW(dialog), state->title, path)) {
      g_signal_stop_emission_by_name(dialog, "response");
      return;
    }
    state->chosen = std::move(path);
  } catch (...) {
    state->failed = true;
  }
}

std::vector<std::u16string> ChosenFiles(GtkFileChooser* chooser) {
  std::vector<std::u16string> paths;
  GSList* names = gtk_file_chooser_get_filenames(chooser);
  for (GSList* item = names; item != nullptr; item = item->next) {
    paths.push_back(Utf8ToUtf16(static_cast<const char*>(item->data)));
  }
  g_slist_free_full(names, g_free);
  return paths;
}

}  // namespace

std::optional<std::vector<std::u16string>> GtkFileDialogs::Show(const FileDialogRequest& request) {
  const bool save = request.kind == FileDialogRequest::Kind::kSave;
  const char* title = save ? GtkText("Save As") : GtkText("Open");
  std::string extension = Utf16ToUtf8(request.default_extension);
  if (!extension.empty() && extension.front() == '.') extension.erase(0, 1);
  // Lives longer than the dialog, whose response handler points at it.
  SaveState state{.default_extension = std::move(extension), .title = title};

  DialogHandle dialog(gtk_file_chooser_dialog_new(
      title, OwnerWindow(owner_),
      save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN, GtkText("_Cancel"),
      GTK_RESPONSE_CANCEL, save ? GtkText("_Save") : GtkText("_Open"), GTK_RESPONSE_ACCEPT,
      nullptr));
  if (!dialog) throw std::runtime_error("the file dialog cannot be created");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog.get());
  gtk_window_set_modal(GTK_WINDOW(dialog.get()), TRUE);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog.get()), GTK_RESPONSE_ACCEPT);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  gtk_file_chooser_set_select_multiple(chooser, !save && request.multi_select);
  // The save dialog asks itself (OnSaveResponse), for the name with the default extension.
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, FALSE);
  AddFilters(chooser, request.filters);
  SetStart(chooser, save, Utf16ToUtf8(request.folder), Utf16ToUtf8(request.file_name));
  if (save) g_signal_connect(dialog.get(), "response", G_CALLBACK(&OnSaveResponse), &state);

  if (gtk_dialog_run(GTK_DIALOG(dialog.get())) != GTK_RESPONSE_ACCEPT) return std::nullopt;
  if (!save) return ChosenFiles(chooser);
  if (state.failed || state.chosen.empty()) {
    throw std::runtime_error("the chosen file name cannot be read");
  }
  return std::vector<std::u16string>{Utf8ToUtf16(state.chosen)};
}

}  // namespace orv
