// HTTP downloads through libcurl on a thread of their own, while the caller's thread keeps the
// default GLib main context turning.
#pragma once

#include <string_view>

#include "platform/http_transfer.h"

namespace orv {

// Each Get runs on a fresh connection of its own: HTTP/1.1 only, http (and https when the
// options allow it) for the first request and any redirect, no cookies stored or sent, proxies
// as the environment names them. It gives up on a connection not made within 30 seconds and
// on a transfer that moves no byte for 60 seconds. https checks the server's certificate and
// name against the system's authorities, or the file $CURL_CA_BUNDLE (else $SSL_CERT_FILE) and
// the folder $SSL_CERT_DIR name, as the curl command does (libcurl reads none of them itself).
//
// The body reaches the sink on the transfer's thread. The listener hears on the calling thread,
// from inside Get, whenever that thread gets to it between main-loop iterations: OnWork then
// carries the count at that moment, so several chunks may show up as one report. The transfer
// thread wakes the calling thread at once for the headers and the end, and for body progress at
// most every 10 ms. A transfer that completes always ends with OnWork(total) - also OnWork(0)
// for an empty body - so the last report is the body's size in every case. Nothing is reported
// about an answer that is not taken (a redirect being followed, an error status). Once the
// listener has returned false it hears nothing more, and Get returns kStopped even if the body
// had already arrived whole.
//
// Get, StopAll and Shutdown must be called on the thread that runs the default main context. A
// Get made from inside a listener callback of another Get works like any other (the outer one's
// reports wait until the inner one returns); StopAll ends all the Gets on that stack.
class CurlHttpTransfer final : public HttpTransfer {
 public:
  CurlHttpTransfer();

  TransferResult Get(std::string_view url, const HttpGetOptions& options, BodySink& sink,
                     TransferListener* listener) override;
  void StopAll() override;
  void Shutdown() override;

 private:
  // Counts the StopAll calls: a Get that sees it change while it waits stops its transfer.
  unsigned stop_round_ = 0;
  bool shut_down_ = false;
};

}  // namespace orv
