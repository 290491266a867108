// The main window on GTK 3 under X11: an undecorated top-level window holding the web view,
// with exact geometry in screen pixels, keep-above, the window manager's move drag, a sizing
// border of its own, a rounded shape and a window that takes the keyboard only when asked.
// gtk_shell_window.cpp: the window's life, focus and the page's loads;
// gtk_shell_window_geometry.cpp: monitors, geometry, maximising and showing at the given place;
// gtk_shell_window_look.cpp: the sizing border, frame, colour and shape;
// gtk_start_panel.cpp: the start panel, the splash and the retry box.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <vector>

#include "platform/desktop.h"

namespace orv {

class GtkShellWindow final : public ShellWindow {
 public:
  // `content` is the page's view; `trusted` tells whether a page URL may configure the shell.
  GtkShellWindow(WebKitWebView* content, std::function<bool(const char* url)> trusted);
  ~GtkShellWindow() override;
  GtkShellWindow(const GtkShellWindow&) = delete;
  GtkShellWindow& operator=(const GtkShellWindow&) = delete;

  void Show() override;
  void Close() override;
  uint64_t NativeWindowId() const override;
  void Hide() override;
  void Minimize() override;
  ScreenSize Screen() const override;
  WindowBounds Bounds() const override;
  void SetBounds(const WindowBounds& bounds) override;
  void SetMaximized(bool maximized) override;
  void SetKeepAbove(bool above) override;
  void BeginMoveDrag() override;
  void Activate() override;
  bool IsForeground() const override;
  void SetTakesFocusOnClick(bool takes) override;
  void SetSizingBorder(bool on) override;
  bool SizingBorder() const override { return sizing_border_; }
  void SetInnerBorder(int32_t pixels) override;
  void SetFrame(int32_t frame_width, int32_t corner_size) override;
  void SetColor(uint32_t bgr) override;
  void ReloadPage() override;
  void CopyPageSelection() override;
  bool AskRetry(const std::string& caption, const std::string& text,
                const std::string& detail) override;
  void ShowStartPanel(const std::optional<RgbPicture>& picture) override;
  void SetLoadProgress(const std::u16string& row) override;
  void RemoveStartPanel() override;
  bool ShowSplash(const std::u16string& file) override;
  void RemoveSplash() override;

  GtkWidget* widget() const { return window_; }

  // Why the shell did not load a server's address at all (its navigation was refused): how
  // that attempt ended; nothing when it is no refused server.
  std::function<std::optional<PageAttempt>(const std::string& url)> refused_server;

 private:
  static gboolean OnConfigure(GtkWidget*, GdkEventConfigure*, gpointer self);
  static gboolean OnWindowState(GtkWidget*, GdkEventWindowState*, gpointer self);
  static void OnSizeAllocate(GtkWidget*, GdkRectangle*, gpointer self);
  static void OnLoadChanged(WebKitWebView*, WebKitLoadEvent, gpointer self);
  void ShowForeignNote(const char* uri);
  static gboolean OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer self);
  static gboolean OnLoadFailedHook(GSignalInvocationHint*, guint count, const GValue* values,
                                   gpointer self);
  // Hands the current attempt to on_page_attempt; the handler may reset it.
  void ReportAttempt(const PageAttempt& attempt);
  static void OnEdgePress(GtkGestureMultiPress*, gint, gdouble, gdouble, gpointer self);
  static gboolean OnFocusOut(GtkWidget*, GdkEvent*, gpointer self);
  void ApplyShape();
  // The grips of the sizing border along the edges and at the corners, with resize cursors.
  void AddEdgeGrips();
  void ShowEdgeGrips();
  // Runs the main loop until `done` says so or the bound has passed.
  void WaitFor(const std::function<bool()>& done, int milliseconds);
  // Asks the window manager for the geometry in one request and waits until the window has
  // it, or until the window manager has answered with a geometry of its own.
  void RequestBounds(const WindowBounds& bounds);
  // Whether the window manager has minimised the window (its WM_STATE is Iconic), read from
  // the X server, not from GDK's idea of the state (GDK takes any unmap by the window manager
  // for a minimise).
  bool MinimizedByWindowManager() const;
  // Whether the window is on the screen (mapped and not minimised).
  bool OnScreen() const;
  // Shows the window and puts it back at the geometry it was last given, wherever the window
  // manager placed it; none of the places on the way are reported.
  void MapAtKnownPlace();
  // Gives the window its keep-above and maximised states again once it is on the screen.
  void ReapplyStates();
  // The work area of the monitor the window is on.
  std::optional<WindowBounds> WorkAreaAtWindow() const;

  GtkWidget* window_ = nullptr;
  // The page's view with the start panel laid over it.
  GtkWidget* overlay_ = nullptr;
  GtkWidget* start_panel_ = nullptr;
  // Laid over the page's top while the view shows a page of no trusted server (a sign-in page
  // the application sent the user to): it names the page's origin.
  GtkWidget* foreign_note_ = nullptr;
  GtkWidget* load_row_ = nullptr;
  // The splash window and its picture.
  GtkWidget* splash_ = nullptr;
  GdkPixbuf* splash_picture_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GtkGesture* edge_gesture_ = nullptr;
  GtkCssProvider* css_ = nullptr;
  std::function<bool(const char*)> trusted_;
  bool closed_ = false;
  // The maximised state as the window manager reports it, and as the program asked for it.
  bool maximized_ = false;
  bool wants_max_ = false;
  bool sizing_border_ = false;
  bool takes_focus_on_click_ = true;
  int32_t frame_width_ = 0;
  int32_t corner_size_ = 0;
  int last_shape_width_ = -1;
  int last_shape_height_ = -1;
  // The geometry the window was last given or last had on the screen: where it comes back
  // when shown again, and what the page reads while it is hidden.
  std::optional<WindowBounds> known_;
  // Configure notifications seen, and the time of the last one (monotonic, microseconds).
  uint64_t configures_ = 0;
  gint64 last_configure_ = 0;
  // Map notifications from the X server seen.
  uint64_t maps_ = 0;
  // WM_STATE changes seen.
  uint64_t wm_state_changes_ = 0;
  // While the window is put back at its place after a map, notifications are not passed on.
  bool placing_ = false;
  bool iconified_ = false;
  // Hidden by Minimize because the window manager does not minimise windows (i3): Show and
  // Activate bring it back as they restore a minimised one.
  bool hidden_for_minimize_ = false;
  // Keep-above as the program asked for it. The window manager drops the state when the window
  // is withdrawn (and GTK then forgets it), so it is given again whenever the window comes
  // back and whenever the window manager takes it away.
  bool keep_above_ = false;
  // A tiling window manager: the window floats, and the program maximises it itself.
  bool tiling_wm_ = false;
  // Maximising done by the program itself where the window manager does not offer it; the
  // geometry to return to.
  std::optional<WindowBounds> own_max_restore_;
  std::vector<GtkWidget*> edge_grips_;
  GCancellable* config_read_ = nullptr;
  // The current navigation of the main page: each one is reported once, a failed one at its
  // failure (the finish that follows is not reported again).
  enum class LoadState { kIdle, kLoading, kFailed };
  LoadState load_state_ = LoadState::kIdle;
  // The report of a failed load, made from the main loop rather than inside the engine's signal.
  guint failed_report_ = 0;
  // Stops a load that takes longer than attempt_timeout_ms while loads are examined.
  guint attempt_timer_ = 0;
  // How the current navigation of the main page went, and whether the timer stopped it.
  PageAttempt attempt_;
  bool timed_out_ = false;
  guint load_failed_signal_ = 0;
  gulong load_failed_hook_ = 0;
  void StopAttemptTimer();
};

}  // namespace orv
