/*
 * Builds the script texts with which the shell calls functions of the page. A function name must
 * pass the check before it is joined into a script, since it goes in as bare code; text arguments
 * go in as escaped literals instead. ReportedScript then wraps a finished call, while
 * FunctionCheckScript makes a probe that can be run beforehand.
 */
#include "bridge/page_script.h"

#include "shared/automation_error.h"
#include "shared/utf16.h"

namespace orv {

namespace {

bool IsIdentifierStart(char16_t c) {
  if (c < 0x80)
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_' || c == u'$';
  // Beyond ASCII: anything but the space and line-break characters script knows.
  switch (c) {
    case 0x00A0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
    case 0xFEFF:
      return false;
    default:
      return !(c >= 0x2000 && c <= 0x200A);
  }
}

bool IsIdentifierPart(char16_t c) {
  return IsIdentifierStart(c) || (c >= u'0' && c <= u'9');
}

}  // namespace

// A dot is accepted only after an identifier, and the name may not end on one: "app..x" fails at
// its second dot, "app." at the final test. The empty name gives false too, so
// CheckPageFunctionName lets it through separately.
bool IsPageFunctionName(std::u16string_view name) {
  bool start = true;  // at the start of an identifier
  for (char16_t c : name) {
    if (c == u'.') {
      if (start) return false;
      start = true;
    } else if (start ? IsIdentifierStart(c) : IsIdentifierPart(c)) {
      start = false;
    } else {
      return false;
    }
  }
  return !start;
}

void CheckPageFunctionName(std::u16string_view name) {
  if (!name.empty() && !IsPageFunctionName(name)) {
    throw AutomationError(
        kInvalidArgument,
        "A page function's name must be script identifiers joined by dots: " + Utf16ToUtf8(name));
  }
}

std::u16string JsStringLiteral(std::u16string_view text) {
  static constexpr char16_t kHex[] = u"0123456789abcdef";
  std::u16string out;
  out.reserve(text.size() + 2);
  out += u'"';
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    switch (c) {
      case u'\\':
        out += u"\\\\";
        continue;
      case u'"':
        out += u"\\\"";
        continue;
      case u'\n':
        out += u"\\n";
        continue;
      case u'\r':
        out += u"\\r";
        continue;
      case u'\t':
        out += u"\\t";
        continue;
      default:
        break;
    }
    // Control characters, the line and paragraph separators, and "<" (so "</script>" and
    // "<!--" cannot appear when the script is written into an HTML document).
    if (c < 0x20 || c == 0x7F || c == 0x2028 || c == 0x2029 || c == u'<') {
      out += u"\\u";
      for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(c >> shift) & 0xF];
      continue;
    }
    out += c;
  }
  out += u'"';
  return out;
}

std::u16string ScriptCall(std::u16string_view function, std::u16string_view text) {
  CheckPageFunctionName(function);
  std::u16string s(function);
  s += u'(';
  s += JsStringLiteral(text);
  s += u')';
  return s;
}

std::u16string ScriptCall(std::u16string_view function, int64_t number) {
  CheckPageFunctionName(function);
  std::u16string s(function);
  s += u'(';
  s += IntToText(number);
  s += u')';
  return s;
}

// The call is inserted unchanged, so it must come from ScriptCall. The typeof test keeps a page
// without reportError from replacing the original exception with a second one.
std::u16string ReportedScript(std::u16string_view call) {
  std::u16string s = u"try{";
  s += call;
  s += u"}catch(e){if(typeof reportError===\"function\")reportError(e);throw e}";
  return s;
}

// An empty name passes the check but leaves typeof without an operand, so callers skip empty names
// first.
std::u16string FunctionCheckScript(std::u16string_view function) {
  CheckPageFunctionName(function);
  std::u16string s = u"if(typeof ";
  s += function;
  s += u"!==\"function\")throw 0";
  return s;
}

}  // namespace orv
