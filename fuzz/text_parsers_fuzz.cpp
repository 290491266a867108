// The small readers of page and setting texts, picked by the first byte of the input:
//   0 SplitText, 1 the two integer readers, 2 the page configuration, 3 colours,
//   4 the hot-key text, 5 the stored geometry, 6 Base64 lines, 7 the export's Position.
// Each checks what its reader promises, beyond not crashing.
#include <cstdint>
#include <string>
#include <vector>

#include "app/hot_key_table.h"
#include "app/page_config.h"
#include "bridge/base64_file.h"
#include "fuzz_input.h"
#include "office/spreadsheet_export.h"
#include "shared/automation_error.h"
#include "shared/utf16.h"
#include "services/integers.h"
#include "services/split_text.h"

namespace {

using orv::fuzz::Check;
using orv::fuzz::Input;

void FuzzSplit(Input& in) {
  const std::u16string separator = in.Text();
  const std::u16string text = in.RestText();
  const std::vector<std::u16string> items = orv::SplitText(text, separator);
  // The pieces joined with the separator give the text back, less a trailing separator.
  std::u16string joined;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) joined += separator;
    joined += items[i];
  }
  Check(joined == text || joined + separator == text, "split pieces join to the text");
  if (!separator.empty()) {
    for (size_t i = 0; i + 1 < items.size(); ++i) {
      Check(items[i].find(separator) == std::u16string::npos, "no separator inside a piece");
    }
  } else {
    Check(items.size() == (text.empty() ? 0u : 1u), "an empty separator never matches");
  }
}

void FuzzIntegers(Input& in) {
  const std::u16string text = in.RestText();
  const std::optional<int32_t> strict = orv::ReadIntStrict(text);
  const int32_t lenient = orv::ReadIntLenient(text);
  if (strict) {
    Check(lenient == *strict, "lenient agrees with strict on a valid number");
    Check(orv::ReadIntStrict(orv::IntToText(*strict)) == strict, "decimal text reads back");
  }
  // Plain decimal digits within range read as the number they spell.
  if (!text.empty() && text.size() <= 9 &&
      text.find_first_not_of(u"0123456789") == std::u16string::npos) {
    int32_t expected = 0;
    for (char16_t c : text) expected = expected * 10 + (c - u'0');
    Check(strict == expected, "strict reads plain digits");
  }
}

orv::ScreenSize Screen(Input& in) {
  // Screens of up to 65535 pixels each way; the page's numbers are not bounded.
  orv::ScreenSize s;
  s.width = in.U8() | (in.U8() << 8);
  s.height = in.U8() | (in.U8() << 8);
  s.work_area_height = in.U8() | (in.U8() << 8);
  return s;
}

void FuzzPageConfig(Input& in) {
  const orv::ScreenSize screen = Screen(in);
  try {
    orv::ReadPageConfig(in.RestText(), screen);
  } catch (const orv::AutomationError&) {
    // A text that is no configuration: the page gets the error.
  }
}

void FuzzColor(Input& in) {
  const std::u16string text = in.RestText();
  const std::optional<uint32_t> color = orv::ReadColor(text);
  if (const std::optional<int32_t> n = orv::ReadIntStrict(text)) {
    Check(color == static_cast<uint32_t>(*n), "a number is its own colour");
  }
}

void FuzzHotKeys(Input& in) {
  orv::THotKeys table = orv::kDefaultHotKeys;
  orv::UpdateHotKeys(table, in.RestText());
  for (int32_t v : table) Check(v != 0, "a hot-key entry never becomes 0");
}

void FuzzStoredGeometry(Input& in) {
  orv::TOffset offset;
  orv::ApplyStoredGeometry(offset, in.RestText());
  // What was applied is stored and read back the same.
  orv::TOffset again;
  orv::ApplyStoredGeometry(again, orv::StoredGeometryText(offset));
  Check(again.NormalLeft == offset.NormalLeft && again.SmallHeight == offset.SmallHeight &&
            again.MinTop == offset.MinTop,
        "stored geometry reads back");
}

int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

void FuzzBase64(Input& in) {
  // The bytes arrive in pieces of the sizes the first bytes say.
  std::vector<size_t> pieces(in.U8() % 8);
  for (size_t& p : pieces) p = in.U8();
  const std::string_view all = in.Rest();

  std::string whole = orv::Base64Lines(all);
  std::string fed;
  orv::Base64LineEncoder encoder;
  std::string_view rest = all;
  for (size_t p : pieces) {
    encoder.Feed(rest.substr(0, p), fed);
    rest.remove_prefix(std::min(p, rest.size()));
  }
  encoder.Feed(rest, fed);
  encoder.Finish(fed);
  Check(fed == whole, "pieces encode as the whole");

  // Lines of 76 characters, each ended by CR LF, and the text decodes to the bytes.
  std::string decoded;
  uint32_t bits = 0;
  int nbits = 0;
  size_t column = 0;
  size_t chars = 0;
  for (size_t i = 0; i < whole.size(); ++i) {
    char c = whole[i];
    if (c == '\r') {
      Check(i + 1 < whole.size() && whole[i + 1] == '\n' && column == 76, "line break after 76");
      ++i;
      column = 0;
      continue;
    }
    ++column;
    ++chars;
    Check(column <= 76, "line no longer than 76");
    if (c == '=') continue;
    int v = Base64Value(c);
    Check(v >= 0, "Base64 alphabet");
    bits = (bits << 6) | static_cast<uint32_t>(v);
    nbits += 6;
    if (nbits >= 8) {
      nbits -= 8;
      decoded.push_back(static_cast<char>((bits >> nbits) & 0xFF));
    }
  }
  Check(chars % 4 == 0, "whole groups of 4");
  Check(decoded == all, "decodes to the bytes");
  Check((!whole.empty() && whole.back() == '\n') == (chars > 0 && chars % 76 == 0),
        "ends with a line break exactly after a full line");
}

void FuzzExportPosition(Input& in) {
  const std::u16string text = in.RestText();
  const std::vector<std::u16string> items = orv::SplitText(text, u";");
  // The text is good when it has at most two items, each left out or a whole number >= 0.
  bool good = items.size() <= 2;
  for (const std::u16string& item : items) {
    if (!item.empty()) good = good && orv::ReadIntStrict(item).value_or(-1) >= 0;
  }
  try {
    const orv::ExportPosition p = orv::ReadExportPosition(text);
    Check(good, "a Position that is no row counts is refused");
    if (items.empty() || items[0].empty()) Check(p.rows == 0, "rows left out are 0");
    if (items.size() < 2 || items[1].empty()) Check(p.header_rows == 0, "header left out is 0");
  } catch (const orv::AutomationError& e) {
    Check(!good, "a Position of row counts is read");
    Check(e.status() == orv::kInvalidArgument, "a bad Position is an invalid argument");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  switch (in.U8() % 8) {
    case 0:
      FuzzSplit(in);
      break;
    case 1:
      FuzzIntegers(in);
      break;
    case 2:
      FuzzPageConfig(in);
      break;
    case 3:
      FuzzColor(in);
      break;
    case 4:
      FuzzHotKeys(in);
      break;
    case 5:
      FuzzStoredGeometry(in);
      break;
    case 6:
      FuzzBase64(in);
      break;
    default:
      FuzzExportPosition(in);
      break;
  }
  return 0;
}
