// The main window on GTK 3 under X11: an undecorated top-level window holding the web view,
// with exact geometry in screen pixels, keep-above, the window manager's move drag, a sizing
// border of its own, a rounded shape and a window that takes the keyboard only when asked.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <optional>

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
  void SetEventFilter(bool installed) override;
  void ReloadPage() override;
  void CopyPageSelection() override;

  GtkWidget* widget() const { return window_; }

 private:
  static gboolean OnConfigure(GtkWidget*, GdkEventConfigure*, gpointer self);
  static gboolean OnWindowState(GtkWidget*, GdkEventWindowState*, gpointer self);
  static void OnSizeAllocate(GtkWidget*, GdkRectangle*, gpointer self);
  static void OnLoadChanged(WebKitWebView*, WebKitLoadEvent, gpointer self);
  static void OnEdgePress(GtkGestureMultiPress*, gint, gdouble, gdouble, gpointer self);
  static gboolean OnFocusOut(GtkWidget*, GdkEvent*, gpointer self);
  void ApplyShape();
  // Runs the main loop until `done` says so or the bound has passed.
  void WaitFor(const std::function<bool()>& done, int milliseconds);

  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GtkGesture* edge_gesture_ = nullptr;
  GtkCssProvider* css_ = nullptr;
  std::function<bool(const char*)> trusted_;
  bool closed_ = false;
  bool maximized_ = false;
  bool sizing_border_ = false;
  bool takes_focus_on_click_ = true;
  bool filter_installed_ = false;
  int32_t frame_width_ = 0;
  int32_t corner_size_ = 0;
  int last_shape_width_ = -1;
  int last_shape_height_ = -1;
  // The geometry asked for while the window is hidden.
  std::optional<WindowBounds> requested_;
  GCancellable* config_read_ = nullptr;
};

}  // namespace orv
