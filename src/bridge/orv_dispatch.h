// The dispatch of the external object: one table of the seventeen methods (names, DISPIDs,
// parameter kinds), the refusals in front of it and the frame around every call.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "bridge/orv_external.h"
#include "shared/call_outcome.h"
#include "shared/variant.h"

namespace orv {

enum class ParamKind : uint8_t { kText, kVariant };

struct MethodInfo {
  std::u16string_view name;
  int32_t dispid;
  std::span<const ParamKind> params;
  // Calls the method with arguments already counted and converted (text parameters hold
  // String variants).
  Variant (*call)(TOrvExternal& target, std::span<const Variant> args);
};

// The source named in the records of errors that escape a method body.
inline constexpr std::u16string_view kErrorSource = u"OrvWebExternal.CoOrvWeb";

// All methods in DISPID order (201..217).
std::span<const MethodInfo> MethodTable();

// The method of that name, compared without regard to case; nullptr when there is none.
const MethodInfo* FindMethod(std::u16string_view name);
const MethodInfo* FindMethod(int32_t dispid);

// Calls a method. Refuses, before any method code runs, an unknown method
// (DISP_E_UNKNOWNNAME), a wrong number of arguments (DISP_E_BADPARAMCOUNT) and a text argument
// that cannot become text (DISP_E_TYPEMISMATCH). Then runs the method with its result empty
// first; an error escaping the body becomes an ErrorRecord with kErrorSource, the error's
// message and its own negative status, or E_UNEXPECTED. A method whose handler `target` lacks
// ends that way with E_NOTIMPL and a message such as "OrvForm needs the shell's window.".
CallOutcome Invoke(TOrvExternal& target, int32_t dispid, std::span<const Variant> args);
CallOutcome Invoke(TOrvExternal& target, std::u16string_view name, std::span<const Variant> args);

}  // namespace orv
