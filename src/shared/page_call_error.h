// The status codes a page can see in `error.number` when a call of the external object fails:
// the automation layer's HRESULTs, kept as signed 32-bit values because that is how page script
// sees them. Every status the shell reports is defined here and nowhere else.
#pragma once

#include <cstdint>

namespace orv {

// E_UNEXPECTED
inline constexpr int32_t kUnexpected = static_cast<int32_t>(0x8000FFFFu);
// E_NOTIMPL
inline constexpr int32_t kNotImplemented = static_cast<int32_t>(0x80004001u);
// E_ACCESSDENIED
inline constexpr int32_t kAccessDenied = static_cast<int32_t>(0x80070005u);
// E_OUTOFMEMORY
inline constexpr int32_t kOutOfMemory = static_cast<int32_t>(0x8007000Eu);
// E_INVALIDARG
inline constexpr int32_t kInvalidArgument = static_cast<int32_t>(0x80070057u);

// DISP_E_MEMBERNOTFOUND
inline constexpr int32_t kDispMemberNotFound = static_cast<int32_t>(0x80020003u);
// DISP_E_TYPEMISMATCH
inline constexpr int32_t kDispTypeMismatch = static_cast<int32_t>(0x80020005u);
// DISP_E_UNKNOWNNAME
inline constexpr int32_t kDispUnknownName = static_cast<int32_t>(0x80020006u);
// DISP_E_EXCEPTION
inline constexpr int32_t kDispException = static_cast<int32_t>(0x80020009u);
// DISP_E_OVERFLOW
inline constexpr int32_t kDispOverflow = static_cast<int32_t>(0x8002000Au);
// DISP_E_BADPARAMCOUNT
inline constexpr int32_t kDispBadParamCount = static_cast<int32_t>(0x8002000Eu);
// DISP_E_PARAMNOTOPTIONAL
inline constexpr int32_t kDispParamNotOptional = static_cast<int32_t>(0x8002000Fu);

}  // namespace orv
