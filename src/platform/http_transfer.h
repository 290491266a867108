// A blocking HTTP GET that streams the body to a sink while the program's own events go on.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orv {

// Receives the body, in order, on the transfer's own thread. Returning false stops the
// transfer (it then ends as stopped).
class BodySink {
 public:
  virtual ~BodySink() = default;
  virtual bool Write(std::string_view bytes) = 0;
};

// Hears about the transfer on the program's main thread, in order: OnBegin once when the
// answer's headers are in (with the announced length, or 0 when the answer announces none),
// then OnWork with the bytes received so far (rising; consecutive reports may be merged into the
// latest, but the last report is the body's full size). Returning false stops the transfer.
class TransferListener {
 public:
  virtual ~TransferListener() = default;
  virtual bool OnBegin(int64_t expected) = 0;
  virtual bool OnWork(int64_t received) = 0;
};

struct HttpGetOptions {
  bool follow_redirects = false;
  // When false an https URL fails at once; https always checks the certificate and host name.
  bool allow_https = false;
};

enum class TransferResult {
  kComplete,  // a 2xx answer whose whole body reached the sink
  kFailed,    // no connection, a non-2xx answer (redirects too, unless followed), a short body
  kStopped,   // the sink or the listener stopped it
};

class HttpTransfer {
 public:
  virtual ~HttpTransfer() = default;
  // Blocks the caller until the transfer ends, while the main loop keeps running (window
  // events, timers and page calls are served in the meantime; callbacks may nest). The request
  // carries no cookies of the browser's.
  virtual TransferResult Get(std::string_view url, const HttpGetOptions& options, BodySink& sink,
                             TransferListener* listener) = 0;
  // Ends every transfer under way: each Get returns kStopped as soon as its caller gets back to
  // it. For when nobody waits for them any more (the page that asked went with its process).
  virtual void StopAll() {}
  // StopAll, and every later Get fails at once: the program is closing, and a blocked page
  // must not keep it from ending.
  virtual void Shutdown() {}
};

}  // namespace orv
