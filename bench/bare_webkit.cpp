// The baseline of the start-up benchmark: the least a WebKitGTK program does to show a page.
// It opens a window with one web view, loads the URL given and, once the load has finished,
// writes "loaded <monotonic µs>" to stdout (the clock of g_get_monotonic_time, CLOCK_MONOTONIC).
// It keeps running until it is ended, so that its memory can be read, unless --exit is given.
// --sandbox runs the web process in WebKit's bubblewrap sandbox, as orvdesk does where the
// machine can start one.
//   bare_webkit [--sandbox] [--exit] URL
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>

namespace {

struct Options {
  const char* url = nullptr;
  bool sandbox = false;
  bool exit_when_loaded = false;
};

void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  std::printf("loaded %lld\n", static_cast<long long>(g_get_monotonic_time()));
  std::fflush(stdout);
  if (static_cast<const Options*>(data)->exit_when_loaded) gtk_main_quit();
}

gboolean OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer) {
  std::printf("failed %s: %s\n", uri, error->message);
  std::fflush(stdout);
  return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "bare_webkit: cannot open the display\n");
    return 1;
  }
  Options options;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--sandbox") == 0) {
      options.sandbox = true;
    } else if (std::strcmp(argv[i], "--exit") == 0) {
      options.exit_when_loaded = true;
    } else {
      options.url = argv[i];
    }
  }
  if (options.url == nullptr) {
    std::fprintf(stderr, "usage: bare_webkit [--sandbox] [--exit] URL\n");
    return 2;
  }
  if (options.sandbox) {
    webkit_web_context_set_sandbox_enabled(webkit_web_context_get_default(), TRUE);
  }

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "bare_webkit");
  gtk_window_set_default_size(GTK_WINDOW(window), 720, 520);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(view, "load-changed", G_CALLBACK(OnLoadChanged), &options);
  g_signal_connect(view, "load-failed", G_CALLBACK(OnLoadFailed), nullptr);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), options.url);
  gtk_main();
  return 0;
}
