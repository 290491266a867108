// How one load of the start page ended, while loads are examined for the page's configuration.
#pragma once

#include <optional>
#include <string>

namespace orv {

struct PageAttempt {
  enum Outcome {
    kLoaded,             // a page of a configured server loaded; `config` holds its `orv` as text
    kNotTrusted,         // the page that loaded is of no configured server (a redirect)
    kConnectionRefused,  // nothing accepted the connection
    kNameNotResolved,    // the server's host name has no address
    kTimedOut,           // no complete answer within the attempt's bound
    kFailed,             // another failure of the load, described in `detail`
  };
  Outcome outcome = kLoaded;
  // The address that was loaded (UTF-8), as the engine names it.
  std::string address;
  // The HTTP status of the answer; 0 when there was none.
  int http_status = 0;
  // The text of the page's global `orv`; nothing when the page has no such variable.
  std::optional<std::u16string> config;
  // The engine's own description of a failure (English); may be empty.
  std::string detail;
};

}  // namespace orv
