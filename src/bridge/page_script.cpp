#include "bridge/page_script.h"

#include "platform/utf16.h"

namespace orv {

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
  std::u16string s(function);
  s += u'(';
  s += JsStringLiteral(text);
  s += u')';
  return s;
}

std::u16string ScriptCall(std::u16string_view function, int64_t number) {
  std::u16string s(function);
  s += u'(';
  s += IntToText(number);
  s += u')';
  return s;
}

}  // namespace orv
