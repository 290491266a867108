// The error that a page call can end with, and the status codes the bridge uses.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace orv {

// Status codes as the automation layer defines them (HRESULTs, kept as signed 32-bit values
// because that is how page script sees them in `error.number`).
inline constexpr int32_t kUnexpected = static_cast<int32_t>(0x8000FFFFu);        // E_UNEXPECTED
inline constexpr int32_t kNotImplemented = static_cast<int32_t>(0x80004001u);    // E_NOTIMPL
inline constexpr int32_t kDispUnknownName = static_cast<int32_t>(0x80020006u);   // DISP_E_UNKNOWNNAME
inline constexpr int32_t kDispTypeMismatch = static_cast<int32_t>(0x80020005u);  // DISP_E_TYPEMISMATCH
inline constexpr int32_t kDispOverflow = static_cast<int32_t>(0x8002000Au);      // DISP_E_OVERFLOW
inline constexpr int32_t kOutOfMemory = static_cast<int32_t>(0x8007000Eu);       // E_OUTOFMEMORY
inline constexpr int32_t kDispBadParamCount = static_cast<int32_t>(0x8002000Eu); // DISP_E_BADPARAMCOUNT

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
