// The error that a page call can end with; its statuses are in page_call_error.h.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "shared/page_call_error.h"

namespace orv {

// An error carrying an automation status. Code anywhere below the dispatcher may throw it; the
// dispatcher turns it (and any other exception) into the error record the page sees.
class AutomationError : public std::runtime_error {
 public:
  AutomationError(int32_t status, const std::string& message)
      : std::runtime_error(message), status_(status) {}
  int32_t status() const { return status_; }

 private:
  int32_t status_;
};

}  // namespace orv
