// The outcome of a page call: a result, or the error record the page sees as a thrown Error.
#pragma once

#include <optional>
#include <string>

#include "shared/variant.h"

namespace orv {

// The page sees a thrown Error with message = description and number = status.
struct ErrorRecord {
  std::u16string source;
  std::u16string description;
  int32_t status = 0;
  friend bool operator==(const ErrorRecord&, const ErrorRecord&) = default;
};

struct CallOutcome {
  Variant result;
  std::optional<ErrorRecord> error;
  bool ok() const { return !error.has_value(); }
  friend bool operator==(const CallOutcome&, const CallOutcome&) = default;
};

}  // namespace orv
