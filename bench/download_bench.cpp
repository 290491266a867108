// Download throughput from the loopback test server: CurlHttpTransfer::Get (transfer thread,
// main loop turning, reports to a listener) against a bare curl_easy_perform of the same URL
// in the same process. Both throw the body away.
#include <curl/curl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/system/curl_http_transfer.h"

// Two benchmarks fetch the same body from one local Python server and report bytes per second, one
// through CurlHttpTransfer and one through curl's easy interface. The first call of
// BenchServer::Get starts the server and waits for its port, and a port of 0 makes the benchmarks
// skip. A download counts only when the full size has arrived, so a broken transfer can't pass for
// a fast one.
extern char** environ;

namespace orv {
namespace {

// This is both the size asked for in the URL and the size each download is checked against: 64 *
// 2^20 = 67,108,864 bytes.
constexpr int64_t kBodyBytes = int64_t{64} << 20;

// The test server as a child process for the whole run, ended at exit.
class BenchServer {
 public:
  // A local static starts the server at the first call and shares it from then on; its destructor
  // runs at normal exit.
  static BenchServer& Get() {
    static BenchServer server;
    return server;
  }
  ~BenchServer() {
    // The test matters: kill with -1 would signal every process this user may signal. Waiting for
    // the child before the folder is removed keeps the server from writing into it meanwhile.
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  int port() const { return port_; }

 private:
  BenchServer() {
    std::string pattern = (std::filesystem::temp_directory_path() / "orvbench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return;
    dir_ = pattern;
    const std::string ports_file = dir_ + "/ports";
    // The script is found from the path this source was compiled under, two levels up, so the
    // source tree must still be there at run time.
    const std::string script = (std::filesystem::path(__FILE__).parent_path().parent_path() /
                                "tests" / "server" / "orv_test_server.py")
                                   .string();
    std::vector<std::string> args = {"python3", script, "--port",       "0",
                                     "--root",  dir_,   "--ports-file", ports_file};
    // The pointers lead into the strings of args, which must stay unchanged until the spawn;
    // posix_spawnp needs the closing null.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&pid_, "python3", nullptr, nullptr, argv.data(), environ) != 0) {
      // After a failed spawn the pid is unspecified, so it is set back to the value the destructor
      // ignores.
      pid_ = -1;
      return;
    }
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < give_up) {
      std::ifstream in(ports_file);
      // Until the file holds a number the read fails and port_ stays 0. After 30 s without one the
      // constructor returns with port 0, and the destructor still ends the child.
      if (in >> port_) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  std::string dir_;
  pid_t pid_ = -1;
  int port_ = 0;
};

std::string BodyUrl() {
  return "http://127.0.0.1:" + std::to_string(BenchServer::Get().port()) +
         "/_t/bytes?n=" + std::to_string(kBodyBytes);
}

class NullSink final : public BodySink {
 public:
  bool Write(std::string_view bytes) override {
    size += static_cast<int64_t>(bytes.size());
    return true;
  }
  int64_t size = 0;
};

class NullListener final : public TransferListener {
 public:
  bool OnBegin(int64_t) override { return true; }
  bool OnWork(int64_t received) override {
    // The figure is stored, not added up: it is a running total, and the benchmark expects the
    // last one to equal kBodyBytes.
    last = received;
    ++reports;
    return true;
  }
  int64_t last = 0;
  int64_t reports = 0;
};

void BM_CurlHttpTransferGet(benchmark::State& state) {
  // Keeps a proxy set in the environment from being used for the loopback address.
  setenv("no_proxy", "127.0.0.1", 1);
  if (BenchServer::Get().port() == 0) {
    state.SkipWithError("the test server did not start");
    return;
  }
  const std::string url = BodyUrl();
  CurlHttpTransfer transfer;
  int64_t reports = 0;
  for (auto _ : state) {
    // A new sink and listener for each download start the counts at zero, as the size check needs.
    NullSink sink;
    NullListener listener;
    if (transfer.Get(url, {}, sink, &listener) != TransferResult::kComplete ||
        sink.size != kBodyBytes || listener.last != kBodyBytes) {
      state.SkipWithError("download failed");
      return;
    }
    reports += listener.reports;
  }
  state.SetBytesProcessed(state.iterations() * kBodyBytes);
  state.counters["reports/download"] =
      benchmark::Counter(static_cast<double>(reports) / static_cast<double>(state.iterations()));
}
// Wall-clock time is used because the transfer runs on another thread, whose work the main
// thread's CPU time would miss.
BENCHMARK(BM_CurlHttpTransferGet)->Unit(benchmark::kMillisecond)->UseRealTime();

size_t DiscardBody(char*, size_t size, size_t count, void* user) {
  *static_cast<int64_t*>(user) += static_cast<int64_t>(size * count);
  // curl takes any other count than the one it passed as a write error and ends the transfer.
  return size * count;
}

struct EasyCleanup {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};

void BM_PlainCurlEasyPerform(benchmark::State& state) {
  setenv("no_proxy", "127.0.0.1", 1);
  if (BenchServer::Get().port() == 0) {
    state.SkipWithError("the test server did not start");
    return;
  }
  CurlHttpTransfer init_curl_once;  // the process-wide curl set-up
  const std::string url = BodyUrl();
  for (auto _ : state) {
    // The handle owns the connection cache, so a new one per iteration makes each download open
    // its own connection.
    std::unique_ptr<CURL, EasyCleanup> easy(curl_easy_init());
    int64_t size = 0;
    curl_easy_setopt(easy.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, &DiscardBody);
    curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &size);
    if (state.range(0) > 0) curl_easy_setopt(easy.get(), CURLOPT_BUFFERSIZE, long{state.range(0)});
    if (curl_easy_perform(easy.get()) != CURLE_OK || size != kBodyBytes) {
      state.SkipWithError("download failed");
      return;
    }
  }
  state.SetBytesProcessed(state.iterations() * kBodyBytes);
}
// Argument: curl's receive buffer size, 0 for its default (16 KiB); CurlHttpTransfer uses 256 KiB.
BENCHMARK(BM_PlainCurlEasyPerform)
    ->ArgName("buffer")
    ->Arg(0)
    ->Arg(256 * 1024)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace orv
