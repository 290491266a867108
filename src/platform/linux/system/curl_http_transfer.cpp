#include "platform/linux/system/curl_http_transfer.h"

#include <curl/curl.h>
#include <glib.h>
#include <strings.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "platform/linux/system/request_url.h"

namespace orv {

namespace {

constexpr long kConnectTimeoutSeconds = 30;
// A transfer slower than 1 byte/s for this long is taken as dead.
constexpr long kStallSeconds = 60;
constexpr long kMaxRedirects = 20;
// Larger reads than curl's 16 KiB default mean fewer trips through curl and the sink per
// megabyte; memory stays this one buffer whatever the body's size.
constexpr long kReceiveBufferBytes = 256 * 1024;
// How long the transfer thread waits on the socket before looking at the stop flag again;
// curl_multi_wakeup normally cuts the wait short.
constexpr int kPollMilliseconds = 1000;
// Body progress wakes the calling thread at most this often (the headers and the end wake it at
// once). Waking it for every read would cost the main loop, and the transfer its CPU, a lot for
// no visible gain: 100 reports a second are more than a progress display can show.
constexpr std::chrono::milliseconds kReportInterval{10};

struct EasyCleanup {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiCleanup {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct UrlCleanup {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct CurlFree {
  void operator()(char* text) const { curl_free(text); }
};
using EasyHandle = std::unique_ptr<CURL, EasyCleanup>;
using MultiHandle = std::unique_ptr<CURLM, MultiCleanup>;
using UrlHandle = std::unique_ptr<CURLU, UrlCleanup>;
using CurlText = std::unique_ptr<char, CurlFree>;

// Keeps an easy handle in a multi handle; it leaves again before either is cleaned up.
class MultiMembership {
 public:
  MultiMembership(CURLM* multi, CURL* easy)
      : multi_(multi), easy_(easy), ok_(curl_multi_add_handle(multi, easy) == CURLM_OK) {}
  ~MultiMembership() {
    if (ok_) curl_multi_remove_handle(multi_, easy_);
  }
  MultiMembership(const MultiMembership&) = delete;
  MultiMembership& operator=(const MultiMembership&) = delete;
  bool ok() const { return ok_; }

 private:
  CURLM* multi_;
  CURL* easy_;
  bool ok_;
};

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

// Whether `url` is an absolute URL with a scheme the request may use. Checked before anything
// else so a refused URL never costs a connection.
bool SchemeAllowed(std::string_view url, bool allow_https) {
  if (url.find('\0') != std::string_view::npos) return false;
  UrlHandle parsed(curl_url());
  if (!parsed) return false;
  const std::string text(url);
  if (curl_url_set(parsed.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return false;
  char* raw_scheme = nullptr;
  if (curl_url_get(parsed.get(), CURLUPART_SCHEME, &raw_scheme, 0) != CURLUE_OK) return false;
  const CurlText scheme(raw_scheme);
  return strcasecmp(scheme.get(), "http") == 0 ||
         (allow_https && strcasecmp(scheme.get(), "https") == 0);
}

const char* NonEmptyVariable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] != '\0' ? value : nullptr;
}

// The file of certificate authorities that $CURL_CA_BUNDLE, else $SSL_CERT_FILE, names (a
// private authority of an organisation, a test's own); nothing for the system's bundle.
const char* CertificateAuthorityFile() {
  const char* file = NonEmptyVariable("CURL_CA_BUNDLE");
  return file != nullptr ? file : NonEmptyVariable("SSL_CERT_FILE");
}

// What the transfer thread and the calling thread share for one Get.
struct Transfer {
  Transfer(BodySink& body_sink, bool follow, CURL* handle, GMainContext* main_context)
      : sink(body_sink), follow_redirects(follow), easy(handle), context(main_context) {}

  // Tells the calling thread there is news. One wake-up is outstanding at most: the calling
  // thread clears the flag before it looks at the state, so news that arrives after its look
  // always brings a new wake-up.
  void Notify() {
    if (!wake_pending.exchange(true)) g_main_context_wakeup(context);
  }

  BodySink& sink;
  const bool follow_redirects;
  CURL* const easy;
  GMainContext* const context;

  // Used on the transfer thread only.
  bool answer_has_location = false;  // the answer whose headers are arriving names a Location
  bool answer_taken = false;         // the final answer's headers are in; its body is wanted
  bool sink_stopped = false;
  bool sink_threw = false;

  // Set by the calling thread.
  std::atomic<bool> stop{false};
  // Set by the transfer thread.
  std::atomic<bool> begun{false};
  std::atomic<int64_t> expected{0};
  std::atomic<int64_t> received{0};
  std::atomic<bool> wake_pending{false};
  // `outcome` is written before `finished` is set and read only once it is seen set.
  TransferResult outcome = TransferResult::kFailed;
  std::atomic<bool> finished{false};
};

// Watches the headers of each answer for the end of the final one. An answer is final when it
// is not interim (1xx) and not a redirect that will be followed; a final answer that is not 2xx
// ends the transfer here, so its body never reaches the sink.
size_t OnHeaderLine(char* data, size_t size, size_t count, void* user) noexcept {
  auto* t = static_cast<Transfer*>(user);
  const size_t length = size * count;
  // Trailers after a chunked body come through here too; they change nothing.
  if (t->answer_taken) return length;
  const std::string_view line(data, length);
  if (StartsWithNoCase(line, "HTTP/")) {
    t->answer_has_location = false;
    return length;
  }
  if (StartsWithNoCase(line, "location:")) {
    t->answer_has_location = true;
    return length;
  }
  if (line != "\r\n" && line != "\n") return length;

  long status = 0;
  curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
  if (status >= 100 && status < 200) return length;
  if (status >= 300 && status < 400 && t->follow_redirects && t->answer_has_location) {
    return length;
  }
  if (status < 200 || status >= 300) return 0;  // curl ends the transfer with a write error

  // curl takes the Content-Length in as soon as that header line is read, so it is known here.
  curl_off_t announced = -1;
  curl_easy_getinfo(t->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
  t->expected.store(announced > 0 ? announced : 0);
  t->answer_taken = true;
  t->begun.store(true);
  t->Notify();
  return length;
}

size_t OnBodyBytes(char* data, size_t size, size_t count, void* user) noexcept {
  auto* t = static_cast<Transfer*>(user);
  const size_t length = size * count;
  if (length == 0) return 0;
  if (!t->answer_taken || t->stop.load(std::memory_order_relaxed)) return 0;
  bool more = false;
  try {
    more = t->sink.Write(std::string_view(data, length));
  } catch (...) {
    t->sink_threw = true;
    return 0;
  }
  if (!more) {
    t->sink_stopped = true;
    return 0;
  }
  t->received.store(t->received.load(std::memory_order_relaxed) + static_cast<int64_t>(length));
  return length;
}

bool Configure(CURL* easy, const std::string& url, const HttpGetOptions& options, Transfer& t) {
  const char* protocols = options.allow_https ? "http,https" : "http";
  bool ok = true;
  auto set = [&ok](CURLcode code) { ok = ok && code == CURLE_OK; };
  set(curl_easy_setopt(easy, CURLOPT_URL, url.c_str()));
  set(curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, protocols));
  set(curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, protocols));
  set(curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1)));
  set(curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, options.follow_redirects ? 1L : 0L));
  set(curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects));
  set(curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L));
  set(curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L));
  // The authorities of the environment, as the curl command takes them; else the system's.
  if (const char* file = CertificateAuthorityFile()) {
    set(curl_easy_setopt(easy, CURLOPT_CAINFO, file));
  }
  if (const char* folder = NonEmptyVariable("SSL_CERT_DIR")) {
    set(curl_easy_setopt(easy, CURLOPT_CAPATH, folder));
  }
  // Signals would reach whichever thread the process picks; timeouts must not rely on them.
  set(curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L));
  set(curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds));
  set(curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L));
  set(curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, kStallSeconds));
  set(curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBufferBytes));
  // A proxy's answer to CONNECT must not pass for the server's answer.
  set(curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L));
  set(curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &OnHeaderLine));
  set(curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t));
  set(curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &OnBodyBytes));
  set(curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t));
  // The cookie engine stays off (no CURLOPT_COOKIEFILE): nothing is stored or sent.
  return ok;
}

// Drives the transfer to its end, or until the calling thread asks it to stop. Body progress is
// passed on from here rather than from the write callback, so it can be held back to one wake-up
// per kReportInterval; while some is held back, the wait on the socket ends when it is due.
void RunTransfer(CURLM* multi, Transfer& t) {
  bool done = false;
  CURLcode code = CURLE_OK;
  int64_t told = 0;
  auto last_told = std::chrono::steady_clock::now() - kReportInterval;
  for (;;) {
    int running = 0;
    if (curl_multi_perform(multi, &running) != CURLM_OK) break;
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
      if (message->msg == CURLMSG_DONE) {
        done = true;
        code = message->data.result;
      }
    }
    if (done || running == 0 || t.stop.load()) break;
    int wait = kPollMilliseconds;
    const int64_t received = t.received.load(std::memory_order_relaxed);
    if (received != told) {
      const auto now = std::chrono::steady_clock::now();
      const auto due = last_told + kReportInterval;
      if (now >= due) {
        told = received;
        last_told = now;
        t.Notify();
      } else {
        wait = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(due - now).count());
      }
    }
    if (curl_multi_poll(multi, nullptr, 0, wait, nullptr) != CURLM_OK) break;
  }

  long status = 0;
  curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
  if (t.sink_threw) {
    t.outcome = TransferResult::kFailed;
  } else if (t.sink_stopped) {
    t.outcome = TransferResult::kStopped;
  } else if (done && code == CURLE_OK && t.answer_taken && status >= 200 && status < 300) {
    t.outcome = TransferResult::kComplete;
  } else {
    t.outcome = TransferResult::kFailed;
  }
  t.finished.store(true, std::memory_order_release);
  t.Notify();
}

// The transfer thread. Leaving scope in any way (an exception from the listener included) stops
// the transfer and waits for the thread.
class TransferThread {
 public:
  TransferThread(CURLM* multi, Transfer& t)
      : multi_(multi), transfer_(t), thread_([multi, &t] { RunTransfer(multi, t); }) {}
  ~TransferThread() { RequestStop(); }  // the jthread member joins after this
  TransferThread(const TransferThread&) = delete;
  TransferThread& operator=(const TransferThread&) = delete;

  void RequestStop() {
    transfer_.stop.store(true);
    curl_multi_wakeup(multi_);
  }

 private:
  CURLM* multi_;
  Transfer& transfer_;
  std::jthread thread_;
};

}  // namespace

CurlHttpTransfer::CurlHttpTransfer() {
  // Process-wide set-up, once, before any handle exists. It is never undone: handles may be in
  // use until the process ends.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

TransferResult CurlHttpTransfer::Get(std::string_view url, const HttpGetOptions& options,
                                     BodySink& sink, TransferListener* listener) {
  // Sent as a browser would send it: spaces and non-ASCII text percent-encoded.
  const std::string url_text = RequestUrl(url);
  if (shut_down_ || !SchemeAllowed(url_text, options.allow_https)) return TransferResult::kFailed;
  const unsigned round = stop_round_;

  MultiHandle multi(curl_multi_init());
  EasyHandle easy(curl_easy_init());
  if (!multi || !easy) return TransferResult::kFailed;
  // Looked up (and made, the first time) here, before the transfer thread starts, so that
  // thread only wakes a context that already exists.
  GMainContext* const context = g_main_context_default();
  Transfer transfer(sink, options.follow_redirects, easy.get(), context);
  if (!Configure(easy.get(), url_text, options, transfer)) return TransferResult::kFailed;
  MultiMembership membership(multi.get(), easy.get());
  if (!membership.ok()) return TransferResult::kFailed;

  std::unique_ptr<TransferThread> thread;
  try {
    thread = std::make_unique<TransferThread>(multi.get(), transfer);
  } catch (const std::system_error&) {
    return TransferResult::kFailed;
  }

  // The calling thread turns the main loop and passes on the news. A listener callback may run
  // main-loop iterations of its own, which can swallow a wake-up meant for this loop; so after
  // any callback the state is looked at again before the loop blocks.
  bool listening = listener != nullptr;
  bool listener_stopped = false;
  bool stopped_from_outside = false;
  bool began = false;
  bool worked = false;
  int64_t reported = 0;
  auto stop_from_listener = [&] {
    listening = false;
    listener_stopped = true;
    thread->RequestStop();
  };
  for (;;) {
    transfer.wake_pending.store(false);
    const bool finished = transfer.finished.load(std::memory_order_acquire);
    if (!finished && !stopped_from_outside && stop_round_ != round) {
      // StopAll ran in one of the iterations: nobody wants this body any more.
      stopped_from_outside = true;
      listening = false;
      thread->RequestStop();
    }
    bool called = false;
    if (listening && !began && transfer.begun.load()) {
      began = true;
      called = true;
      if (!listener->OnBegin(transfer.expected.load())) stop_from_listener();
    }
    if (listening && began) {
      const int64_t now = transfer.received.load();
      // The final count is always reported, even 0 for an empty body.
      const bool complete = finished && transfer.outcome == TransferResult::kComplete;
      if (now > reported || (complete && !worked)) {
        reported = now;
        worked = true;
        called = true;
        if (!listener->OnWork(now)) stop_from_listener();
      }
    }
    if (finished) break;
    if (!called) g_main_context_iteration(context, TRUE);
  }
  thread.reset();
  return listener_stopped || stopped_from_outside ? TransferResult::kStopped : transfer.outcome;
}

void CurlHttpTransfer::StopAll() {
  ++stop_round_;
  // A Get waiting in the main loop looks again once the current iteration returns; the wake-up
  // makes sure there is one.
  g_main_context_wakeup(g_main_context_default());
}

void CurlHttpTransfer::Shutdown() {
  shut_down_ = true;
  StopAll();
}

}  // namespace orv
