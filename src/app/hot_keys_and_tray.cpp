// The two global hot keys and the tray icon.
#include "app/fm_main.h"
#include "shared/automation_error.h"

namespace orv {

bool TFmMain::RegisterHotKeys(std::u16string_view Text) {
  return hot_keys_.Apply(Text);
}

void TFmMain::UnregisterHotKeys() {
  hot_keys_.ReleaseAll();
}

void TFmMain::OnHotKey(int32_t id) {
  // A key pressed while a mode change waits for the window manager acts after it.
  modes_.WhenSettled([this, id] { HandleHotKey(id); });
}

void TFmMain::HandleHotKey(int32_t id) {
  if (!modes_.Offset) return;
  ShellWindow& window = desktop_.window();
  if (id == kToggleHotKeyId) {
    bool in_front = window.IsForeground();
    if (!in_front && modes_.Offset->Unpinned) {
      if (modes_.Offset->Mode == TWindowMode::min) modes_.Restore();
      window.Activate();
    } else if (modes_.Offset->Mode == TWindowMode::min) {
      modes_.Restore();
      window.Activate();
    } else {
      modes_.Min();
      if (ActivateInsertTarget) ActivateInsertTarget();
    }
  } else if (id == kInsertHotKeyId && modes_.Offset->Mode != TWindowMode::min &&
             (window.IsForeground() || !modes_.Offset->Unpinned)) {
    try {
      desktop_.page().RunScript(u"OrvInsert()");
    } catch (const std::exception&) {
      // No such function, or the page's script failed: nothing to do.
    }
  }
}

void TFmMain::HideToTray() {
  TrayIcon& tray = desktop_.tray();
  tray.Add();
  // Without a notification area nothing could bring a hidden window back: the window is
  // minimised instead, and stays on the task list (where the window manager does not minimise,
  // it is hidden); the toggle hot key restores it.
  if (tray.HasHost()) {
    desktop_.window().Hide();
  } else {
    desktop_.window().Minimize();
  }
}

void TFmMain::ShowFromTray() {
  modes_.WhenSettled([this] {
    desktop_.window().Show();
    if (modes_.Offset && modes_.Offset->Mode == TWindowMode::min) modes_.Restore();
    // The user asked for the window: it comes to the front with the keyboard. A window manager
    // that keeps windows from taking the focus by themselves would otherwise mark the window
    // as demanding attention, and the mark would stay until the user activated it.
    desktop_.window().Activate();
  });
}

}  // namespace orv
