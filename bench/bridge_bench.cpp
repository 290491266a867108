// The cost of a synchronous window.external call, next to what bounds it from below (two
// processes ping-ponging over a socketpair) and what a page would use without the bridge
// (WebKit's own script messages with a reply), all measured in one run on the same machine.
//
// Each round trip is timed in this process as the interval between two consecutive arrivals of
// the call (one arrival to the next is exactly one turn of the page's loop); that gives the
// percentiles. The page times its whole loops with performance.now(), which the engine coarsens
// too much for single calls, as a cross-check of the mean.
// Needs a display; bench/run_bridge_bench.sh provides one.
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/linux/system/session_bus_address.h"
#include "platform/linux/webkit/webkit_page_host.h"
#include "shared/automation_error.h"
#include "shared/utf16.h"
#include "shared/wire.h"

namespace orv {
namespace {

using Clock = std::chrono::steady_clock;

double MicrosBetween(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::micro>(b - a).count();
}

struct Stats {
  double p50 = 0, p99 = 0, mean = 0;
  size_t n = 0;
};

Stats Summarize(std::vector<double> v) {
  Stats s;
  s.n = v.size();
  if (v.empty()) return s;
  std::sort(v.begin(), v.end());
  s.p50 = v[v.size() / 2];
  s.p99 = v[std::min(v.size() - 1, v.size() * 99 / 100)];
  for (double x : v) s.mean += x;
  s.mean /= static_cast<double>(v.size());
  return s;
}

template <typename T>
using GPtr = std::unique_ptr<T, void (*)(gpointer)>;

// Holds a widget until it is destroyed along with this.
GPtr<GtkWidget> OwnWidget(GtkWidget* widget) {
  return GPtr<GtkWidget>(static_cast<GtkWidget*>(g_object_ref_sink(widget)), [](gpointer w) {
    gtk_widget_destroy(GTK_WIDGET(w));
    g_object_unref(w);
  });
}

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

bool ReadFull(int fd, char* p, size_t n) {
  while (n > 0) {
    ssize_t r = read(fd, p, n);
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

bool WriteFull(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t r = write(fd, p, n);
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

// The floor: a child process answers each request with a reply, over a socketpair with
// blocking reads and writes, the messages as large as the frames of external.Echo(1).
std::vector<double> FloorRoundTrips(int warmup, int n) {
  wire::Message call =
      wire::Make(wire::Call{.page_id = 1, .dispid = 201, .args = {Variant(int32_t{1})}});
  wire::Message reply = wire::Make(wire::CallReply{{.result = Variant(int32_t{1}), .error = {}}});
  std::string request_frame, reply_frame;
  wire::Encode(call, request_frame);
  wire::Encode(reply, reply_frame);

  // Everything the child uses exists before the fork: the child of a process with threads may
  // call only async-signal-safe functions (here read, write, close and _exit).
  std::string child_in(request_frame.size(), '\0');
  std::string parent_in(reply_frame.size(), '\0');
  std::vector<double> times;
  times.reserve(static_cast<size_t>(n));
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return {};
  Fd parent(sv[0]), child(sv[1]);
  pid_t pid = fork();
  if (pid < 0) return {};
  if (pid == 0) {
    parent.reset();
    while (ReadFull(child.get(), child_in.data(), child_in.size()) &&
           WriteFull(child.get(), reply_frame.data(), reply_frame.size())) {
    }
    _exit(0);
  }
  child.reset();
  for (int i = 0; i < warmup + n; ++i) {
    auto t0 = Clock::now();
    if (!WriteFull(parent.get(), request_frame.data(), request_frame.size()) ||
        !ReadFull(parent.get(), parent_in.data(), parent_in.size())) {
      break;
    }
    if (i >= warmup) times.push_back(MicrosBetween(t0, Clock::now()));
  }
  parent.reset();
  waitpid(pid, nullptr, 0);
  return times;
}

// Shared by both pages. The engine coarsens performance.now() (tick() finds its step), so the
// page times whole loops and reports the mean per call in milliseconds.
constexpr const char* kCommonScript = R"JS(
const params = new URLSearchParams(location.search);
const N = +params.get('n'), W = +params.get('w'), L = +params.get('l'), M = +params.get('m');
function tick() {
  const t = performance.now();
  let u;
  do { u = performance.now(); } while (u === t);
  return u - t;
}
function fail(e) { document.title = 'error: ' + e; }
)JS";

// Calls window.external: Echo (201) returns its argument, Nested (202) runs script in this page
// before it returns, Done (203) takes the results, Phase (204) starts a new series of arrivals.
constexpr const char* kBridgeScript = R"JS(
function nop() {}
// The loop's own time per call; its arrivals form series k (series 0 is not reported).
function timed(k, n, call) {
  window.external.Phase(k);
  const start = performance.now();
  for (let i = 0; i < n; i++) call();
  const mean = (performance.now() - start) / n;
  window.external.Phase(0);
  return mean;
}
function run() {
  const x = window.external;
  if (x === undefined || typeof x.Echo !== 'function') throw 'window.external is missing';
  const big = 'x'.repeat(1000000);
  if (x.Echo(big) !== big) throw 'the large string came back changed';
  const r = {tick: tick()};
  timed(0, W, () => x.Echo(1));
  r.echo = timed(1, N, () => x.Echo(1));
  timed(0, W / 10, () => x.Nested());
  r.nested = timed(2, M, () => x.Nested());
  r.large = timed(3, L, () => { if (x.Echo(big).length !== big.length) throw 'changed'; });
  x.Done(JSON.stringify(r));
}
addEventListener('load', () => setTimeout(() => { try { run(); } catch (e) { fail(e); } }, 0));
)JS";

// The same loop over WebKit's script messages: each postMessage resolves with the UI's reply.
// The string 'phase' starts the measured series; any other string carries the results.
constexpr const char* kMessageScript = R"JS(
async function run() {
  const h = window.webkit.messageHandlers.bench;
  const r = {tick: tick()};
  for (let i = 0; i < W; i++) await h.postMessage(i);
  await h.postMessage('phase');
  const start = performance.now();
  for (let i = 0; i < N; i++) {
    if (await h.postMessage(i) !== i) throw 'the reply came back changed';
  }
  r.message = (performance.now() - start) / N;
  h.postMessage(JSON.stringify(r));
}
addEventListener('load', () => setTimeout(() => run().catch(fail), 0));
)JS";

std::string Page(const char* script) {
  return std::string("<!DOCTYPE html><html><head><title>bench</title><script>") + kCommonScript +
         script + "</script></head><body>bench</body></html>";
}

// Serves the two pages on 127.0.0.1 from this process's main loop.
class PageServer {
 public:
  PageServer()
      : bridge_page_(Page(kBridgeScript)),
        message_page_(Page(kMessageScript)),
        server_(SOUP_SERVER(g_object_new(SOUP_TYPE_SERVER, nullptr)), g_object_unref) {
    soup_server_add_handler(server_.get(), nullptr, Serve, this, nullptr);
    GError* error = nullptr;
    if (!soup_server_listen_local(server_.get(), 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
      std::fprintf(stderr, "bridge_bench: cannot listen: %s\n", error->message);
      g_error_free(error);
      return;
    }
    GSList* uris = soup_server_get_uris(server_.get());
    if (uris != nullptr) {
      auto* uri = static_cast<GUri*>(uris->data);
      base_ = "http://127.0.0.1:" + std::to_string(g_uri_get_port(uri)) + "/";
    }
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  }

  const std::string& base() const { return base_; }

 private:
  static void Serve(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*,
                    gpointer self) {
    auto* server = static_cast<PageServer*>(self);
    const std::string* body = std::strcmp(path, "/bridge.html") == 0    ? &server->bridge_page_
                              : std::strcmp(path, "/message.html") == 0 ? &server->message_page_
                                                                        : nullptr;
    if (body == nullptr) {
      soup_server_message_set_status(msg, 404, nullptr);
      return;
    }
    soup_server_message_set_status(msg, 200, nullptr);
    soup_server_message_set_response(msg, "text/html; charset=utf-8", SOUP_MEMORY_STATIC,
                                     body->data(), body->size());
  }

  std::string bridge_page_;
  std::string message_page_;
  GPtr<SoupServer> server_;
  std::string base_;
};

// A folder that goes away with everything in it.
class TempDir {
 public:
  TempDir() {
    gchar* dir = g_dir_make_tmp("orv-bridge-bench-XXXXXX", nullptr);
    if (dir != nullptr) path_ = dir;
    g_free(dir);
  }
  ~TempDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Destroyed after the engine's objects and before the home folder: waits (up to 5 s, serving the
// main loop, which reaps them) until the engine's helper processes have ended, so that none
// writes into the folder after it was removed.
class HelpersGone {
 public:
  HelpersGone() = default;
  HelpersGone(const HelpersGone&) = delete;
  HelpersGone& operator=(const HelpersGone&) = delete;
  ~HelpersGone() {
    auto deadline = Clock::now() + std::chrono::seconds(5);
    siginfo_t info{};
    while (waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && Clock::now() < deadline) {
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
      g_usleep(10000);
    }
  }
};

// Arrival times of the calls of the current series; a series ends when the next one starts.
class Arrivals {
 public:
  void Add() { times_.push_back(Clock::now()); }
  void Start(int series) {
    Finish();
    series_ = series;
  }
  void Finish() {
    std::vector<double>& out = done_[series_];
    for (size_t i = 1; i < times_.size(); ++i)
      out.push_back(MicrosBetween(times_[i - 1], times_[i]));
    times_.clear();
  }
  std::vector<double> Series(int series) const {
    auto it = done_.find(series);
    return it != done_.end() ? it->second : std::vector<double>();
  }

 private:
  std::vector<Clock::time_point> times_;
  int series_ = 0;
  std::map<int, std::vector<double>> done_;
};

class BenchClient final : public PageHostClient {
 public:
  explicit BenchClient(WebKitPageHost& host) : host_(host) {}

  std::vector<std::u16string> GetExternal() override {
    return {u"Echo", u"Nested", u"Done", u"Phase"};
  }

  CallOutcome CallExternal(int32_t dispid, std::span<const Variant> args) override {
    switch (dispid) {
      case 201:
        arrivals.Add();
        return {args.empty() ? Variant() : args[0]};
      case 202:
        arrivals.Add();
        try {
          host_.RunScript(u"nop()");
        } catch (const AutomationError& e) {
          return {Variant(), ErrorRecord{{}, Utf8ToUtf16(e.what()), e.status()}};
        }
        return {};
      case 203:
        arrivals.Finish();
        if (!args.empty() && args[0].type() == Variant::Type::kString) results = args[0].AsString();
        done = true;
        return {};
      case 204:
        arrivals.Start(args.empty() || args[0].type() != Variant::Type::kInt32 ? 0
                                                                               : args[0].AsInt32());
        return {};
    }
    return {Variant(), ErrorRecord{{}, u"Unknown method.", kNotImplemented}};
  }

  Arrivals arrivals;
  std::u16string results;
  bool done = false;

 private:
  WebKitPageHost& host_;
};

// Answers the message page: numbers come back as they are, 'phase' starts the measured series
// and any other string holds the page's results.
struct MessageBench {
  Arrivals arrivals;
  std::string results;
  bool done = false;

  static gboolean OnMessage(WebKitUserContentManager*, JSCValue* value,
                            WebKitScriptMessageReply* reply, gpointer self) {
    auto* bench = static_cast<MessageBench*>(self);
    if (jsc_value_is_number(value)) {
      bench->arrivals.Add();
      GPtr<JSCValue> back(
          jsc_value_new_number(jsc_value_get_context(value), jsc_value_to_double(value)),
          g_object_unref);
      webkit_script_message_reply_return_value(reply, back.get());
      return TRUE;
    }
    GPtr<gchar> text(jsc_value_to_string(value), g_free);
    if (std::strcmp(text.get(), "phase") == 0) {
      bench->arrivals.Start(1);
    } else {
      bench->arrivals.Finish();
      bench->results = text.get();
      bench->done = true;
    }
    return TRUE;
  }
};

// Runs the main loop until done() holds or the view's page reports an error (in its title).
bool RunUntil(const std::function<bool()>& done, WebKitWebView* view, int seconds) {
  bool timed_out = false;
  guint timer = g_timeout_add_seconds(
      static_cast<guint>(seconds),
      [](gpointer flag) -> gboolean {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
      },
      &timed_out);
  auto failed = [view] {
    const char* title = webkit_web_view_get_title(view);
    return title != nullptr && g_str_has_prefix(title, "error:");
  };
  while (!done() && !timed_out && !failed()) g_main_context_iteration(nullptr, TRUE);
  if (!timed_out) g_source_remove(timer);
  if (failed()) std::fprintf(stderr, "bridge_bench: %s\n", webkit_web_view_get_title(view));
  if (timed_out) std::fprintf(stderr, "bridge_bench: the page did not finish in %d s\n", seconds);
  return done();
}

// The page's results (a flat JSON object of numbers), read with the engine's own JSON parser.
class Results {
 public:
  explicit Results(const std::string& json)
      : context_(jsc_context_new(), g_object_unref),
        root_(jsc_value_new_from_json(context_.get(), json.c_str()), g_object_unref) {}

  // The number called name; NaN when there is none.
  double Get(const char* name) const {
    if (root_ == nullptr || !jsc_value_is_object(root_.get())) return std::nan("");
    GPtr<JSCValue> value(jsc_value_object_get_property(root_.get(), name), g_object_unref);
    return jsc_value_is_number(value.get()) ? jsc_value_to_double(value.get()) : std::nan("");
  }

 private:
  GPtr<JSCContext> context_;
  GPtr<JSCValue> root_;
};

// One row: the arrival intervals, and the page's mean per call in ms (NaN: not timed there).
void PrintRow(const char* what, const Stats& s, double page_mean_ms) {
  std::printf("%-44s %9.1f %9.1f %9.1f %9.0f", what, s.p50, s.p99, s.mean,
              s.mean > 0 ? 1e6 / s.mean : 0.0);
  if (std::isnan(page_mean_ms)) {
    std::printf(" %10s\n", "-");
  } else {
    std::printf(" %10.1f\n", page_mean_ms * 1000);
  }
}

int Run(int n) {
  constexpr int kWarmup = 2000;
  const int nested_n = std::max(1, n / 10);
  const int large_n = 50;

  // The floor is taken before and after the rest, to show how much the shared machine drifted.
  Stats floor_before = Summarize(FloorRoundTrips(kWarmup, n));

  // As the program does: a bus address the sandbox cannot use is dropped before WebKit reads it
  // (run as root, the sandbox would otherwise leave /.flatpak-info in the machine's root).
  SettleBusAddresses();
  gtk_init(nullptr, nullptr);
  TempDir home;
  PageServer server;
  if (home.path().empty() || server.base().empty()) return 1;
  HelpersGone helpers_gone;
  std::string query = "?n=" + std::to_string(n) + "&w=" + std::to_string(kWarmup) +
                      "&m=" + std::to_string(nested_n) + "&l=" + std::to_string(large_n);

  WebKitPageHostOptions options{
      .data_dir = home.path() + "/data",
      .cache_dir = home.path() + "/cache",
      .extension_dir = WebKitPageHost::DefaultExtensionDir(ORV_BENCH_WEBEXT_DIR)};
  WebKitPageHost host(options);
  BenchClient client(host);
  host.SetClient(&client);
  host.SetTrustedOrigins({server.base()});

  GPtr<GtkWidget> window = OwnWidget(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_default_size(GTK_WINDOW(window.get()), 800, 600);
  gtk_container_add(GTK_CONTAINER(window.get()), host.widget());
  gtk_widget_show_all(window.get());
  host.LoadUri(server.base() + "bridge.html" + query);
  if (!RunUntil([&] { return client.done; }, host.view(), 600)) {
    std::fprintf(stderr, "bridge_bench: extension folder %s\n", options.extension_dir.c_str());
    return 1;
  }
  Results bridge(Utf16ToUtf8(client.results));

  // WebKit's script messages, in a view of their own in the same web context.
  MessageBench messages;
  GPtr<WebKitUserContentManager> content(webkit_user_content_manager_new(), g_object_unref);
  webkit_user_content_manager_register_script_message_handler_with_reply(content.get(), "bench",
                                                                         nullptr);
  g_signal_connect(content.get(), "script-message-with-reply-received::bench",
                   G_CALLBACK(MessageBench::OnMessage), &messages);
  GPtr<GtkWidget> message_widget =
      OwnWidget(GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", host.context(),
                                        "user-content-manager", content.get(), nullptr)));
  auto* message_view = WEBKIT_WEB_VIEW(message_widget.get());
  gtk_container_remove(GTK_CONTAINER(window.get()), host.widget());
  gtk_container_add(GTK_CONTAINER(window.get()), message_widget.get());
  gtk_widget_show_all(window.get());
  webkit_web_view_load_uri(message_view, (server.base() + "message.html" + query).c_str());
  if (!RunUntil([&] { return messages.done; }, message_view, 600)) return 1;
  Results message(messages.results);

  Stats floor_after = Summarize(FloorRoundTrips(kWarmup, n));
  double floor_p50 = (floor_before.p50 + floor_after.p50) / 2;
  Stats echo = Summarize(client.arrivals.Series(1));
  Stats nested = Summarize(client.arrivals.Series(2));
  Stats large = Summarize(client.arrivals.Series(3));
  Stats msg = Summarize(messages.arrivals.Series(1));

  std::printf("orv_bridge_bench: %d round trips after %d warm-up (Nested %d, 10^6 chars %d)\n", n,
              kWarmup, nested_n, large_n);
  std::printf(
      "Microseconds per round trip, timed in the UI process between consecutive arrivals\n"
      "of the call (the floor: around each write+read); 'page mean' is the page's own loop\n"
      "time / count, by performance.now() (its step here: %.0f us).\n\n",
      bridge.Get("tick") * 1000);
  std::printf("%-44s %9s %9s %9s %9s %10s\n", "", "p50", "p99", "mean", "per s", "page mean");
  PrintRow("floor: socketpair ping-pong, first", floor_before, std::nan(""));
  PrintRow("floor: socketpair ping-pong, last", floor_after, std::nan(""));
  PrintRow("bridge: external.Echo(1)", echo, bridge.Get("echo"));
  PrintRow("bridge: external.Nested() (call+script+back)", nested, bridge.Get("nested"));
  PrintRow("bridge: external.Echo(10^6 chars)", large, bridge.Get("large"));
  PrintRow("webkit: await postMessage(i) with reply", msg, message.Get("message"));
  std::printf("\nbridge p50 / floor p50  = %5.2f   (target <= 1.25; floor p50 = mean of both)\n",
              echo.p50 / floor_p50);
  std::printf("webkit p50 / bridge p50 = %5.2f   (target >= 10)\n", msg.p50 / echo.p50);
  std::printf("10^6-char Echo median   = %.2f ms\n", large.p50 / 1000);
  return 0;
}

}  // namespace
}  // namespace orv

int main(int argc, char** argv) {
  int n = argc > 1 ? std::atoi(argv[1]) : 20000;
  return orv::Run(n > 0 ? n : 20000);
}
