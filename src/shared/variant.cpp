#include "shared/variant.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "shared/utf16.h"

namespace orv {

namespace {

// Copies each char to one unit without decoding, so the input must be ASCII; the callers here pass
// only digits, signs, points and exponents.
std::u16string Widen(std::string_view s) { return std::u16string(s.begin(), s.end()); }

int32_t RoundToInt32(double d) {
  // NaN must be caught first: both range comparisons below are false for it, and it would reach
  // the cast.
  if (std::isnan(d)) throw AutomationError(kDispTypeMismatch, "Type mismatch.");
  double r = std::nearbyint(d);  // default rounding mode: ties to even
  // The range is checked after rounding, so 2147483647.4 still fits while 2147483647.5 rounds up
  // to 2147483648 and overflows.
  if (r < static_cast<double>(std::numeric_limits<int32_t>::min()) ||
      r > static_cast<double>(std::numeric_limits<int32_t>::max())) {
    throw AutomationError(kDispOverflow, "Overflow");
  }
  return static_cast<int32_t>(r);
}

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

// A number written in text: blanks, sign, digits with an optional fraction and exponent,
// blanks. Anything else is a type mismatch.
double ParseNumericText(const std::u16string& text) {
  size_t b = 0;
  size_t e = text.size();
  while (b < e && IsBlank(text[b])) ++b;
  while (e > b && IsBlank(text[e - 1])) --e;
  std::string ascii;
  for (size_t i = b; i < e; ++i) {
    char16_t c = text[i];
    bool allowed = (c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.' ||
                   c == u'e' || c == u'E';
    // This also keeps out words such as "inf" and "nan", which from_chars would accept, and makes
    // the narrowing to char lossless.
    if (!allowed) throw AutomationError(kDispTypeMismatch, "Type mismatch.");
    ascii.push_back(static_cast<char>(c));
  }
  if (ascii.empty()) throw AutomationError(kDispTypeMismatch, "Type mismatch.");
  const char* first = ascii.data();
  const char* last = first + ascii.size();
  if (*first == '+') ++first;  // from_chars takes no plus sign
  double value = 0;
  auto [ptr, ec] = std::from_chars(first, last, value);
  if (ec == std::errc::result_out_of_range) throw AutomationError(kDispOverflow, "Overflow");
  // Parsing must use up the whole text: "1.2.3" stops at the second point and is a mismatch, as is
  // "1e".
  if (ec != std::errc() || ptr != last) throw AutomationError(kDispTypeMismatch, "Type mismatch.");
  return value;
}

}  // namespace

std::u16string DoubleToText(double d) {
  if (std::isnan(d)) return u"NaN";
  if (std::isinf(d)) return d > 0 ? u"Infinity" : u"-Infinity";
  // Negative zero also compares equal to 0 and loses its sign here.
  if (d == 0) return u"0";
  // The shortest digits that read back as d, then laid out the way script's String(d) lays
  // them out: plain decimal from 1e-6 up to below 1e21, exponent form outside that range.
  char buf[64];
  // The sign is left out of the digits and put back when the output is built.
  auto [ptr, ec] =
      std::to_chars(buf, buf + sizeof buf, std::fabs(d), std::chars_format::scientific);
  std::string sci(buf, ec == std::errc() ? ptr : buf);
  size_t epos = sci.find('e');
  if (epos == std::string::npos) return Widen(sci);
  std::string digits;
  for (size_t i = 0; i < epos; ++i) {
    if (sci[i] != '.') digits.push_back(sci[i]);
  }
  int exponent = std::atoi(sci.c_str() + epos + 1);
  // For 1234.5 the scientific form is 1.2345e+03, so digits is "12345", k is 5 and n is 4.
  const int k = static_cast<int>(digits.size());  // d = 0.digits x 10^n
  const int n = exponent + 1;
  std::string out = d < 0 ? "-" : "";
  // A whole number, padded with zeros up to the point: 1500 has digits "15" and n = 4, so two
  // zeros follow.
  if (k <= n && n <= 21) {
    out += digits;
    out.append(static_cast<size_t>(n - k), '0');
  } else if (0 < n && n <= 21) {
    // The point falls inside the digits: "12345" with n = 4 gives 1234.5.
    out += digits.substr(0, static_cast<size_t>(n));
    out += '.';
    out += digits.substr(static_cast<size_t>(n));
  } else if (-6 < n && n <= 0) {
    // Zeros go between the point and the digits: 0.00015 has n = -3 and gets three of them.
    out += "0.";
    out.append(static_cast<size_t>(-n), '0');
    out += digits;
  } else {
    // 1.5e-7 has n = -6, just outside the branch above, and is written with exponent n - 1 = -7.
    out += digits[0];
    if (k > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += n - 1 >= 0 ? "e+" : "e-";
    out += std::to_string(n - 1 >= 0 ? n - 1 : 1 - n);
  }
  return Widen(out);
}

std::u16string Variant::ToText() const {
  switch (type()) {
    case Type::kEmpty:
      return {};
    case Type::kNull:
      throw AutomationError(kDispTypeMismatch, "Type mismatch.");
    case Type::kBool:
      return AsBool() ? u"True" : u"False";
    case Type::kInt32:
      return IntToText(AsInt32());
    case Type::kDouble:
      return DoubleToText(AsDouble());
    case Type::kCurrency: {
      int64_t u = AsCurrency().units;
      bool neg = u < 0;
      // Adding 1 before negating keeps the lowest int64_t from overflowing; the missing 1 is added
      // back as unsigned.
      uint64_t a = neg ? static_cast<uint64_t>(-(u + 1)) + 1 : static_cast<uint64_t>(u);
      std::string s = std::to_string(a / 10000);
      uint64_t frac = a % 10000;
      if (frac != 0) {
        std::string f = std::to_string(frac);
        // The fraction needs its leading zeros before the trailing ones go: 10500 units leave 500,
        // padded to "0500" and cut to "05", giving 1.05. As frac is not zero, the trimming stops
        // at a digit.
        f.insert(0, 4 - f.size(), '0');
        while (f.back() == '0') f.pop_back();
        s += "." + f;
      }
      return Widen(neg ? "-" + s : s);
    }
    case Type::kString:
      return AsString();
    case Type::kObject:
      return AsObject().text;
  }
  return {};
}

double Variant::ToDouble() const {
  switch (type()) {
    case Type::kEmpty:
      return 0;
    case Type::kNull:
    case Type::kObject:
      throw AutomationError(kDispTypeMismatch, "Type mismatch.");
    case Type::kBool:
      return AsBool() ? -1 : 0;
    case Type::kInt32:
      return AsInt32();
    case Type::kDouble:
      return AsDouble();
    case Type::kCurrency:
      return static_cast<double>(AsCurrency().units) / 10000;
    case Type::kString:
      return ParseNumericText(AsString());
  }
  return 0;
}

int32_t Variant::ToInt32() const {
  switch (type()) {
    case Type::kInt32:
      return AsInt32();
    case Type::kCurrency: {
      // Exact half-even rounding on the fixed-point units.
      int64_t u = AsCurrency().units;
      int64_t q = u / 10000;
      int64_t r = u % 10000;
      // The remainder has the sign of u, so each sign has its own line. 25000 units (2.5) stay at
      // 2, 35000 (3.5) go to 4, and -35000 go to -4.
      if (r > 5000 || (r == 5000 && (q & 1) != 0)) ++q;
      if (r < -5000 || (r == -5000 && (q & 1) != 0)) --q;
      if (q < std::numeric_limits<int32_t>::min() || q > std::numeric_limits<int32_t>::max()) {
        throw AutomationError(kDispOverflow, "Overflow");
      }
      return static_cast<int32_t>(q);
    }
    default:
      // Empty, booleans, doubles and numeric text as numbers; the rest fails there.
      return RoundToInt32(ToDouble());
  }
}

bool Variant::EqualsEmptyText() const {
  if (IsEmpty()) return true;
  return type() == Type::kString && AsString().empty();
}

}  // namespace orv
