#include "platform/linux/system/curl_http_transfer.h"
#include "platform/linux/system/unique_fd.h"

#include <arpa/inet.h>
#include <glib.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "test_doubles.h"

extern char** environ;

namespace orv {
namespace {

// The test server, next to this file in the source tree.
std::string ServerScript() {
  return (std::filesystem::path(__FILE__).parent_path().parent_path() / "server" /
          "orv_test_server.py")
      .string();
}

using Fd = UniqueFd;

// The test server as a child process on a free loopback port, ended at destruction.
class ServerProcess {
 public:
  ServerProcess() {
    const std::string ports_file = files_.path() + "/ports";
    const std::string root = files_.path() + "/root";
    std::filesystem::create_directory(root);
    std::vector<std::string> args = {"python3", ServerScript(), "--port",       "0",
                                     "--root",  root,           "--ports-file", ports_file};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&pid_, "python3", nullptr, nullptr, argv.data(), environ) != 0) {
      pid_ = -1;
      error_ = "cannot start python3";
      return;
    }
    // Waiting for the server to be up, not measuring anything.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < give_up) {
      std::ifstream in(ports_file);
      if (in >> port_) return;
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        error_ = "the test server exited at start";
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    error_ = "the test server wrote no ports file";
  }
  ~ServerProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
  }
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  bool ok() const { return port_ > 0; }
  const std::string& error() const { return error_; }
  int port() const { return port_; }

 private:
  test::TempDir files_;
  pid_t pid_ = -1;
  int port_ = 0;
  std::string error_;
};

// Byte i of the server's payload with the given seed.
unsigned char PatternByte(int64_t i, int seed) {
  return static_cast<unsigned char>((i * 31 + seed) & 0xFF);
}

// Checks the body against the server's payload as it arrives, keeping nothing of it.
class PatternSink final : public BodySink {
 public:
  explicit PatternSink(int seed = 0) : seed_(seed) {}

  // Called before each Write with the bytes so far; false makes Write refuse.
  std::function<bool(int64_t)> accept;
  bool throw_instead = false;

  bool Write(std::string_view bytes) override {
    if (refused_) wrote_after_refusal = true;
    if (!thread) thread = std::this_thread::get_id();
    if (*thread != std::this_thread::get_id()) several_threads = true;
    if (accept && !accept(size)) {
      refused_ = true;
      if (throw_instead) throw std::runtime_error("sink broke");
      return false;
    }
    for (size_t k = 0; k < bytes.size(); ++k) {
      if (first_mismatch < 0 && static_cast<unsigned char>(bytes[k]) != PatternByte(size, seed_)) {
        first_mismatch = size;
      }
      ++size;
    }
    return true;
  }

  int64_t size = 0;
  int64_t first_mismatch = -1;
  std::optional<std::thread::id> thread;
  bool several_threads = false;
  bool wrote_after_refusal = false;

 private:
  int seed_;
  bool refused_ = false;
};

class StringSink final : public BodySink {
 public:
  bool Write(std::string_view bytes) override {
    text.append(bytes);
    return true;
  }
  std::string text;
};

struct Event {
  char kind;  // 'B' for OnBegin, 'W' for OnWork
  int64_t value;
};

// Records what it hears; `answer` decides what each callback returns.
class RecordingListener final : public TransferListener {
 public:
  std::function<bool(const Event&)> answer;

  bool OnBegin(int64_t expected) override { return Hear({'B', expected}); }
  bool OnWork(int64_t received) override { return Hear({'W', received}); }

  std::vector<Event> events;
  bool off_main_thread = false;
  bool heard_after_refusal = false;

 private:
  bool Hear(const Event& e) {
    if (refused_) heard_after_refusal = true;
    if (std::this_thread::get_id() != main_) off_main_thread = true;
    events.push_back(e);
    const bool go_on = answer ? answer(e) : true;
    if (!go_on) refused_ = true;
    return go_on;
  }
  std::thread::id main_ = std::this_thread::get_id();
  bool refused_ = false;
};

std::string Describe(const std::vector<Event>& events) {
  std::string s;
  for (const auto& e : events) s += std::string(1, e.kind) + std::to_string(e.value) + " ";
  return s;
}

// OnBegin(expected) first and only once, then OnWork rising, the last one `final_count`.
void ExpectReports(const std::vector<Event>& events, int64_t expected, int64_t final_count) {
  SCOPED_TRACE(Describe(events));
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events.front().kind, 'B');
  EXPECT_EQ(events.front().value, expected);
  int64_t previous = -1;
  for (size_t i = 1; i < events.size(); ++i) {
    EXPECT_EQ(events[i].kind, 'W');
    EXPECT_GT(events[i].value, previous);
    previous = events[i].value;
  }
  EXPECT_EQ(events.back().value, final_count);
}

// Whatever was heard of an unfinished transfer is still in order.
void ExpectOrderly(const std::vector<Event>& events) {
  SCOPED_TRACE(Describe(events));
  int64_t previous = -1;
  for (size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(events[i].kind, i == 0 ? 'B' : 'W');
    if (i > 0) {
      EXPECT_GT(events[i].value, previous);
      previous = events[i].value;
    }
  }
}

HttpGetOptions Follow(bool follow) {
  HttpGetOptions o;
  o.follow_redirects = follow;
  return o;
}

// A loopback socket that listens but never accepts; it shows whether anyone connected.
class Listening {
 public:
  Listening() : fd_(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(fd_.get(), reinterpret_cast<sockaddr*>(&a), len) != 0) return;
    if (listen(fd_.get(), 8) != 0) return;
    if (getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&a), &len) != 0) return;
    port_ = ntohs(a.sin_port);
  }
  int port() const { return port_; }
  bool SomeoneConnected() const {
    Fd accepted(accept(fd_.get(), nullptr, nullptr));
    return accepted.get() >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
  }

 private:
  Fd fd_;
  int port_ = 0;
};

class CurlHttpTransferTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The server is on loopback; a proxy named in the environment must not be in the way.
    setenv("no_proxy", "127.0.0.1", 1);
    server_ = new ServerProcess();
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(server_->ok()) << server_->error(); }

  static std::string Base() { return "http://127.0.0.1:" + std::to_string(server_->port()); }
  static std::string Url(const std::string& path) { return Base() + path; }

  CurlHttpTransfer transfer_;
  static inline ServerProcess* server_ = nullptr;
};

TEST_F(CurlHttpTransferTest, BodyWithLengthArrivesWholeWithRisingReports) {
  constexpr int64_t kSize = 1048576;
  PatternSink sink(7);
  RecordingListener listener;
  EXPECT_EQ(transfer_.Get(Url("/_t/bytes?n=1048576&seed=7"), {}, sink, &listener),
            TransferResult::kComplete);
  EXPECT_EQ(sink.size, kSize);
  EXPECT_EQ(sink.first_mismatch, -1);
  ExpectReports(listener.events, kSize, kSize);
  // The body goes to the sink on one thread that is not the caller's; reports come to the
  // caller's thread.
  ASSERT_TRUE(sink.thread.has_value());
  EXPECT_NE(*sink.thread, std::this_thread::get_id());
  EXPECT_FALSE(sink.several_threads);
  EXPECT_FALSE(listener.off_main_thread);
}

TEST_F(CurlHttpTransferTest, CompletedTransfers) {
  const struct {
    const char* path;
    bool follow;
    int64_t announced;  // what OnBegin hears
    int64_t size;
    int seed;
  } kCases[] = {
      {"/_t/chunked?n=300000&chunk=7000&seed=3", false, 0, 300000, 3},
      {"/_t/bytes?n=0", false, 0, 0, 0},
      {"/_t/status?code=204", false, 0, 0, 0},
      {"/_t/redirect?code=301&to=/_t/bytes%3Fn%3D5000%26seed%3D9", true, 5000, 5000, 9},
      {"/_t/redirect?code=302&to=/_t/bytes%3Fn%3D5000%26seed%3D9", true, 5000, 5000, 9},
      {"/_t/redirect?code=303&to=/_t/bytes%3Fn%3D5000%26seed%3D9", true, 5000, 5000, 9},
      {"/_t/redirect?code=307&to=/_t/bytes%3Fn%3D5000%26seed%3D9", true, 5000, 5000, 9},
      {"/_t/redirect?code=308&to=/_t/bytes%3Fn%3D5000%26seed%3D9", true, 5000, 5000, 9},
      // The redirect announces a length of its own; the chunked answer after it announces none.
      {"/_t/redirect?to=/_t/chunked%3Fn%3D4000%26seed%3D5", true, 0, 4000, 5},
      {"/_t/redirect?to=/_t/redirect%3Fto%3D/_t/bytes%253Fn%253D10", true, 10, 10, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    PatternSink sink(c.seed);
    RecordingListener listener;
    EXPECT_EQ(transfer_.Get(Url(c.path), Follow(c.follow), sink, &listener),
              TransferResult::kComplete);
    EXPECT_EQ(sink.size, c.size);
    EXPECT_EQ(sink.first_mismatch, -1);
    // An empty body still ends with a report of its size.
    ExpectReports(listener.events, c.announced, c.size);
  }
}

TEST_F(CurlHttpTransferTest, FailedTransfers) {
  // A port nobody listens on any more.
  int closed_port = 0;
  {
    Listening gone;
    closed_port = gone.port();
  }
  const struct {
    std::string url;
    bool follow;
    bool body_expected;  // some of the body may reach the sink before the failure shows
  } kCases[] = {
      {Url("/_t/status?code=404"), false, false},
      {Url("/_t/status?code=500"), true, false},
      {Url("/_t/status?code=304"), true, false},
      {Url("/_t/redirect?code=302&to=/_t/bytes%3Fn%3D10"), false, false},
      {Url("/_t/redirect?code=301&to=/_t/status%3Fcode%3D404"), true, false},
      {Url("/_t/reset?n=1000000&after=300000"), false, true},
      {Url("/_t/wronglen?n=1000&claim=5000"), false, true},
      {"http://127.0.0.1:" + std::to_string(closed_port) + "/", false, false},
      {"ftp://127.0.0.1:" + std::to_string(server_->port()) + "/", false, false},
      {"127.0.0.1:" + std::to_string(server_->port()) + "/_t/bytes?n=10", false, false},
      {"", false, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.url);
    PatternSink sink;
    RecordingListener listener;
    EXPECT_EQ(transfer_.Get(c.url, Follow(c.follow), sink, &listener), TransferResult::kFailed);
    EXPECT_EQ(sink.first_mismatch, -1);
    if (c.body_expected) {
      ExpectOrderly(listener.events);
    } else {
      EXPECT_EQ(sink.size, 0);
      EXPECT_TRUE(listener.events.empty()) << Describe(listener.events);
    }
  }
}

TEST_F(CurlHttpTransferTest, HttpsRefusedWithoutConnecting) {
  // Each case aims at a socket that listens but never answers, given as "%" in the URL.
  const struct {
    const char* url;
    bool through_redirect;  // whether the test server sends the client there
  } kCases[] = {
      {"https://127.0.0.1:%/file", false},
      {"HTTPS://127.0.0.1:%/file", false},
      {"https://127.0.0.1:%/file", true},
  };
  for (const auto& c : kCases) {
    Listening target;
    ASSERT_GT(target.port(), 0);
    std::string url = c.url;
    url.replace(url.find('%'), 1, std::to_string(target.port()));
    if (c.through_redirect) url = Url("/_t/redirect?code=307&to=" + url);
    SCOPED_TRACE(url);
    PatternSink sink;
    RecordingListener listener;
    EXPECT_EQ(transfer_.Get(url, Follow(true), sink, &listener), TransferResult::kFailed);
    EXPECT_FALSE(target.SomeoneConnected());
    EXPECT_EQ(sink.size, 0);
    EXPECT_TRUE(listener.events.empty()) << Describe(listener.events);
  }
}

TEST_F(CurlHttpTransferTest, SinkOrListenerStopsTheTransfer) {
  // A body far larger than what passes before the stop takes hold.
  constexpr int64_t kHuge = int64_t{1} << 30;
  const struct {
    const char* name;
    char listener_refuses_at;  // 'B', 'W' or 0
    bool sink_refuses;
    bool sink_throws;
    TransferResult result;
  } kCases[] = {
      {"listener refuses OnBegin", 'B', false, false, TransferResult::kStopped},
      {"listener refuses OnWork", 'W', false, false, TransferResult::kStopped},
      {"sink refuses", 0, true, false, TransferResult::kStopped},
      {"sink throws", 0, true, true, TransferResult::kFailed},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    PatternSink sink;
    if (c.sink_refuses) sink.accept = [](int64_t so_far) { return so_far < 100000; };
    sink.throw_instead = c.sink_throws;
    RecordingListener listener;
    listener.answer = [&c](const Event& e) { return e.kind != c.listener_refuses_at; };
    EXPECT_EQ(transfer_.Get(Url("/_t/big?n=" + std::to_string(kHuge)), {}, sink, &listener),
              c.result);
    EXPECT_LT(sink.size, kHuge);
    EXPECT_EQ(sink.first_mismatch, -1);
    EXPECT_FALSE(sink.wrote_after_refusal);
    EXPECT_FALSE(listener.heard_after_refusal);
    ExpectOrderly(listener.events);
    if (c.listener_refuses_at != 0) {
      ASSERT_FALSE(listener.events.empty());
      EXPECT_EQ(listener.events.back().kind, c.listener_refuses_at);
    }
  }
}

TEST_F(CurlHttpTransferTest, NoListenerNeeded) {
  PatternSink sink(1);
  EXPECT_EQ(transfer_.Get(Url("/_t/chunked?n=70000&seed=1"), {}, sink, nullptr),
            TransferResult::kComplete);
  EXPECT_EQ(sink.size, 70000);
  EXPECT_EQ(sink.first_mismatch, -1);
}

TEST_F(CurlHttpTransferTest, SendsNoCookiesOverHttp11) {
  StringSink set;
  EXPECT_EQ(transfer_.Get(Url("/_t/setcookie?name=orvsid&value=abc"), {}, set, nullptr),
            TransferResult::kComplete);
  StringSink echo;
  EXPECT_EQ(transfer_.Get(Url("/_t/echo"), {}, echo, nullptr), TransferResult::kComplete);
  EXPECT_NE(echo.text.find("\"http_version\": \"HTTP/1.1\""), std::string::npos) << echo.text;
  EXPECT_NE(echo.text.find("\"method\": \"GET\""), std::string::npos) << echo.text;
  EXPECT_NE(echo.text.find("\"host\": "), std::string::npos) << echo.text;
  EXPECT_EQ(echo.text.find("\"cookie\""), std::string::npos) << echo.text;
}

// Clears a flag on scope exit.
struct FlagScope {
  explicit FlagScope(bool& f) : flag(f) { flag = true; }
  ~FlagScope() { flag = false; }
  bool& flag;
};

// A main-loop source removed on scope exit.
class SourceScope {
 public:
  explicit SourceScope(guint id) : id_(id) {}
  ~SourceScope() { g_source_remove(id_); }
  SourceScope(const SourceScope&) = delete;
  SourceScope& operator=(const SourceScope&) = delete;

 private:
  guint id_;
};

TEST_F(CurlHttpTransferTest, MainLoopTurnsWhileGetBlocks) {
  struct State {
    bool in_get = false;
    bool fired_in_get = false;
  } state;
  SourceScope timer(g_timeout_add(
      5,
      [](gpointer p) -> gboolean {
        auto* s = static_cast<State*>(p);
        if (s->in_get) s->fired_in_get = true;
        return G_SOURCE_CONTINUE;
      },
      &state));
  PatternSink sink(4);
  RecordingListener listener;
  TransferResult result;
  {
    FlagScope busy(state.in_get);
    // Four pieces 150 ms apart.
    result =
        transfer_.Get(Url("/_t/slow?n=4096&chunk=1024&delay_ms=150&seed=4"), {}, sink, &listener);
  }
  EXPECT_EQ(result, TransferResult::kComplete);
  EXPECT_TRUE(state.fired_in_get);
  EXPECT_EQ(sink.first_mismatch, -1);
  ExpectReports(listener.events, 4096, 4096);
}

TEST_F(CurlHttpTransferTest, CallbacksMayTurnTheLoop) {
  constexpr int64_t kSize = 8192;
  PatternSink sink(6);
  RecordingListener listener;
  listener.answer = [](const Event& e) {
    // As page script may: run what is ready, then wait for the next event. While more body is
    // due, the next event is the transfer thread's next wake-up, which this swallows; a Get
    // that then blocks without looking at the transfer again never returns.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    if (e.kind == 'W' && e.value < kSize) g_main_context_iteration(nullptr, TRUE);
    return true;
  };
  EXPECT_EQ(
      transfer_.Get(Url("/_t/slow?n=8192&chunk=1024&delay_ms=20&seed=6"), {}, sink, &listener),
      TransferResult::kComplete);
  EXPECT_EQ(sink.size, kSize);
  EXPECT_EQ(sink.first_mismatch, -1);
  ExpectReports(listener.events, kSize, kSize);
}

TEST_F(CurlHttpTransferTest, GetInsideACallbackOfAnother) {
  PatternSink outer_sink(6);
  RecordingListener outer;
  PatternSink inner_sink(8);
  RecordingListener inner;
  std::optional<TransferResult> inner_result;
  outer.answer = [&](const Event& e) {
    if (e.kind == 'W' && !inner_result) {
      inner_result = transfer_.Get(Url("/_t/bytes?n=200000&seed=8"), {}, inner_sink, &inner);
    }
    return true;
  };
  // The outer body is still coming while the inner Get runs.
  EXPECT_EQ(
      transfer_.Get(Url("/_t/slow?n=8192&chunk=1024&delay_ms=30&seed=6"), {}, outer_sink, &outer),
      TransferResult::kComplete);
  EXPECT_EQ(outer_sink.size, 8192);
  EXPECT_EQ(outer_sink.first_mismatch, -1);
  ExpectReports(outer.events, 8192, 8192);

  ASSERT_TRUE(inner_result.has_value());
  EXPECT_EQ(*inner_result, TransferResult::kComplete);
  EXPECT_EQ(inner_sink.size, 200000);
  EXPECT_EQ(inner_sink.first_mismatch, -1);
  ExpectReports(inner.events, 200000, 200000);
}

TEST_F(CurlHttpTransferTest, StopAllEndsEveryWaitingGetAndShutdownRefusesNewOnes) {
  // Both bodies stall after their first piece; a timer in the main loop stops them.
  const std::string stalled = Url("/_t/slow?n=100000&chunk=1000&delay_ms=3600000");
  PatternSink outer_sink;
  PatternSink inner_sink;
  RecordingListener outer;
  RecordingListener inner;
  std::optional<TransferResult> inner_result;
  outer.answer = [&](const Event& e) {
    if (e.kind == 'W' && !inner_result) {
      inner_result = transfer_.Get(stalled, {}, inner_sink, &inner);
    }
    return true;
  };
  TransferResult outer_result;
  {
    struct Stopper {
      CurlHttpTransfer* transfer;
      bool done = false;
    } stopper{&transfer_};
    SourceScope timer(g_timeout_add(
        300,
        [](gpointer p) -> gboolean {
          auto* s = static_cast<Stopper*>(p);
          if (!s->done) s->transfer->StopAll();
          s->done = true;
          return G_SOURCE_CONTINUE;
        },
        &stopper));
    outer_result = transfer_.Get(stalled, {}, outer_sink, &outer);
  }
  EXPECT_EQ(outer_result, TransferResult::kStopped);
  ASSERT_TRUE(inner_result.has_value());
  EXPECT_EQ(*inner_result, TransferResult::kStopped);
  EXPECT_EQ(inner_sink.size, 1000);
  ExpectReports(inner.events, 100000, 1000);
  ExpectReports(outer.events, 100000, 1000);

  // Later transfers run as ever.
  PatternSink after(2);
  EXPECT_EQ(transfer_.Get(Url("/_t/bytes?n=5000&seed=2"), {}, after, nullptr),
            TransferResult::kComplete);
  EXPECT_EQ(after.size, 5000);

  // Once shut down, a Get fails without connecting.
  Listening nobody;
  ASSERT_GT(nobody.port(), 0);
  transfer_.Shutdown();
  PatternSink refused;
  EXPECT_EQ(transfer_.Get("http://127.0.0.1:" + std::to_string(nobody.port()) + "/", {}, refused,
                          nullptr),
            TransferResult::kFailed);
  EXPECT_FALSE(nobody.SomeoneConnected());
}

}  // namespace
}  // namespace orv
