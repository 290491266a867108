#include "services/integers.h"

#include <limits>

#include "shared/automation_error.h"
#include "shared/utf16.h"
#include "services/split_text.h"

namespace orv {

namespace {

bool IsBlank(char16_t c) {
  return c == u' ' || c == u'\t';
}

int HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// Skips leading blanks and an optional sign; returns whether the sign was a minus.
bool SkipBlanksAndSign(std::u16string_view text, size_t& i) {
  while (i < text.size() && IsBlank(text[i])) ++i;
  bool neg = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
    neg = text[i] == u'-';
    ++i;
  }
  return neg;
}

// Skips a "$" or "0x" prefix: 16 after one, else 10.
int SkipHexPrefix(std::u16string_view text, size_t& i) {
  if (i < text.size() && text[i] == u'$') {
    ++i;
    return 16;
  }
  if (i + 1 < text.size() && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
    i += 2;
    return 16;
  }
  return 10;
}

}  // namespace

std::optional<int32_t> ReadIntStrict(std::u16string_view text) {
  size_t i = 0;
  bool neg = SkipBlanksAndSign(text, i);
  int base = SkipHexPrefix(text, i);
  if (i == text.size()) return std::nullopt;
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    int d = HexDigit(text[i]);
    if (d < 0 || d >= base) return std::nullopt;
    value = value * base + d;
    if (value > (int64_t{1} << 32)) return std::nullopt;
  }
  if (neg) value = -value;
  if (base == 16 && !neg && value > std::numeric_limits<int32_t>::max() &&
      value <= std::numeric_limits<uint32_t>::max()) {
    // Hexadecimal texts name the 32 bits ("$FFFFFFFF" is -1).
    return static_cast<int32_t>(static_cast<uint32_t>(value));
  }
  if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<int32_t>(value);
}

int32_t ReadIntLenient(std::u16string_view text) {
  if (auto strict = ReadIntStrict(text)) return *strict;
  size_t i = 0;
  bool neg = SkipBlanksAndSign(text, i);
  int base = SkipHexPrefix(text, i);
  // Decimal digits stop before the signed 32-bit range is left, hexadecimal ones before the
  // 32 bits are (which then read as the 32-bit pattern, as in the strict reader).
  const int64_t limit = base == 16 ? int64_t{std::numeric_limits<uint32_t>::max()}
                                   : int64_t{std::numeric_limits<int32_t>::max()} + (neg ? 1 : 0);
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    int d = HexDigit(text[i]);
    if (d < 0 || d >= base) break;
    int64_t next = value * base + d;
    if (next > limit) break;
    value = next;
  }
  if (base == 16) value = static_cast<int32_t>(static_cast<uint32_t>(value));
  return static_cast<int32_t>(neg ? -value : value);
}

int32_t ReadIntItem(const std::vector<std::u16string>& items, size_t index) {
  const std::u16string& item = ListItem(items, index);
  std::optional<int32_t> v = ReadIntStrict(item);
  if (!v) {
    throw AutomationError(kUnexpected, "'" + Utf16ToUtf8(item) + "' is not a valid integer value");
  }
  return *v;
}

}  // namespace orv
