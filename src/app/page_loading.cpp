/*
 * Chooses the next step after a failed start attempt and words load progress and failures.
 * ServerFallback keeps its place in ServerIndex and CacheCleared between failures, until Retry
 * resets both. DescribeFailure makes the translated sentence and LogFailure the log text from the
 * same FailedAttempt; both pass the address through PlainAddress first.
 */
#include "app/page_loading.h"

#include "platform/shell_texts.h"

namespace orv {

// From index 0 with CacheCleared false, successive failures lead to index 1, index 2, a purge with
// index 0, then 1 and 2 again; the sixth asks the user.
FallbackStep ServerFallback::OnFailedAttempt() {
  if (ServerIndex < 2) {
    ++ServerIndex;
    return {FallbackStep::kNavigate, ServerIndex};
  }
  if (!CacheCleared) {
    CacheCleared = true;
    ServerIndex = 0;
    return {FallbackStep::kPurgeAndNavigate, 0};
  }
  // Nothing changes here, so further failures keep asking until Retry is called.
  return {FallbackStep::kAskUser, ServerIndex};
}

FallbackStep ServerFallback::Retry() {
  ServerIndex = 0;
  CacheCleared = false;
  return {FallbackStep::kNavigate, 0};
}

std::u16string NextLoadProgress(const std::u16string& row) {
  std::u16string next = row + kProgressSquare;
  // The row grows to 59 squares; the step that would make 60 starts again at one.
  if (next.size() == 60) return std::u16string(1, kProgressSquare);
  return next;
}

std::string PlainAddress(std::string_view address) {
  std::string_view plain = address.substr(0, address.find_first_of("?#"));
  std::string out(plain);
  size_t scheme = plain.find("://");
  if (scheme != std::string_view::npos) {
    size_t host = scheme + 3;
    size_t end = plain.find('/', host);
    size_t at = plain.substr(0, end).rfind('@');
    if (at != std::string_view::npos && at >= host) {
      out = std::string(plain.substr(0, host)) + std::string(plain.substr(at + 1));
    }
  }
  return out;
}

std::string DescribeFailure(const FailedAttempt& failed) {
  const PageAttempt& a = failed.attempt;
  const std::string address = PlainAddress(a.address);
  // Each outcome but kLoaded returns here. A loaded page goes on to the checks below, where an
  // invalid configuration is reported ahead of an HTTP error status.
  switch (a.outcome) {
    case PageAttempt::kConnectionRefused:
      return FillIn(Tr("%1 refused the connection"), {address});
    case PageAttempt::kNameNotResolved:
      return FillIn(Tr("The server name of %1 could not be resolved"), {address});
    case PageAttempt::kTimedOut:
      return FillIn(Tr("%1 did not answer in time"), {address});
    case PageAttempt::kNotTrusted:
      return FillIn(Tr("The page at %1 is not on one of the application's servers"), {address});
    case PageAttempt::kFailed:
      return FillIn(Tr("Loading %1 failed: %2"), {address, a.detail});
    case PageAttempt::kLoaded:
      break;
  }
  if (a.config && !failed.config_error.empty()) {
    return FillIn(Tr("The configuration of the page at %1 is not valid: %2"),
                  {address, failed.config_error});
  }
  if (a.http_status >= 400) {
    return FillIn(Tr("%1 answered with HTTP status %2"), {address, std::to_string(a.http_status)});
  }
  return FillIn(Tr("The page at %1 has no configuration (no “orv”)"), {address});
}

std::string LogFailure(const FailedAttempt& failed) {
  const PageAttempt& a = failed.attempt;
  std::string out = PlainAddress(a.address) + ": ";
  switch (a.outcome) {
    case PageAttempt::kConnectionRefused:
      out += "connection refused";
      break;
    case PageAttempt::kNameNotResolved:
      out += "name not resolved";
      break;
    case PageAttempt::kTimedOut:
      out += "timed out";
      break;
    case PageAttempt::kNotTrusted:
      out += "not a page of the servers";
      break;
    case PageAttempt::kFailed:
      out += "load failed";
      break;
    case PageAttempt::kLoaded:
      if (a.config && !failed.config_error.empty()) {
        out += "configuration not valid (" + failed.config_error + ")";
      } else if (a.config) {
        out += "configured";
      } else {
        out += "no orv";
      }
      break;
  }
  // Added whatever the outcome was; 0 means there is no status to report.
  if (a.http_status != 0) out += ", HTTP status " + std::to_string(a.http_status);
  if (!a.detail.empty()) out += " (" + a.detail + ")";
  return out;
}

}  // namespace orv
