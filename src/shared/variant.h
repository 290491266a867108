// Page values: every value that crosses the page boundary, in either direction.
//
// The page sees Empty as undefined, Null as null, Bool as a boolean, Int32/Double/Currency as
// numbers, String as a string and Object as an object. Text is UTF-16 code units throughout.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>

#include "shared/automation_error.h"

namespace orv {

// A fixed-point number with four decimals (value = units / 10000), as the automation currency.
struct Currency {
  int64_t units = 0;
  friend bool operator==(Currency, Currency) = default;
};

// A page object passed by reference. Outside the page only its string form (what String(obj)
// gives in script) is kept; the object itself never leaves the web process.
struct ObjectRef {
  std::u16string text;
  friend bool operator==(const ObjectRef&, const ObjectRef&) = default;
};

class Variant {
 public:
  // Members carry a k prefix: X11 headers define Bool as a macro.
  enum class Type : uint8_t { kEmpty, kNull, kBool, kInt32, kDouble, kCurrency, kString, kObject };

  Variant() = default;
  static Variant Null() { return Variant(NullTag{}); }
  Variant(bool b) : v_(b) {}                  // NOLINT(google-explicit-constructor)
  Variant(int32_t i) : v_(i) {}               // NOLINT(google-explicit-constructor)
  Variant(double d) : v_(d) {}                // NOLINT(google-explicit-constructor)
  Variant(Currency c) : v_(c) {}              // NOLINT(google-explicit-constructor)
  Variant(std::u16string s) : v_(std::move(s)) {}  // NOLINT(google-explicit-constructor)
  Variant(const char16_t* s) : v_(std::u16string(s)) {}  // NOLINT(google-explicit-constructor)
  Variant(ObjectRef o) : v_(std::move(o)) {}  // NOLINT(google-explicit-constructor)

  Type type() const { return static_cast<Type>(v_.index()); }
  bool IsEmpty() const { return type() == Type::kEmpty; }
  bool IsNull() const { return type() == Type::kNull; }

  // Typed access; call only after checking type().
  bool AsBool() const { return std::get<bool>(v_); }
  int32_t AsInt32() const { return std::get<int32_t>(v_); }
  double AsDouble() const { return std::get<double>(v_); }
  Currency AsCurrency() const { return std::get<Currency>(v_); }
  const std::u16string& AsString() const { return std::get<std::u16string>(v_); }
  const ObjectRef& AsObject() const { return std::get<ObjectRef>(v_); }

  // The standard conversion to text: whole numbers give their decimal digits, a double its
  // shortest round-trip text with "." as the decimal point, currency its decimal value,
  // booleans "True"/"False", empty "", an object its string form. Null cannot become text:
  // throws AutomationError(kDispTypeMismatch).
  std::u16string ToText() const;

  // The standard conversion to a 32-bit integer: empty gives 0, true -1, false 0, numbers are
  // rounded to the nearest integer with halves to even, numeric text gives its number.
  // Null, non-numeric text, objects and values out of range throw AutomationError.
  int32_t ToInt32() const;

  // The standard conversion to a number, as a comparison with a number makes it: empty gives
  // 0, true -1, false 0, numeric text its number. Null, objects and other text throw
  // AutomationError.
  double ToDouble() const;

  // Whether the value compares equal to the empty text: true for empty and for a string of
  // length zero. Numbers, booleans, null and objects are never equal to "".
  bool EqualsEmptyText() const;

  friend bool operator==(const Variant&, const Variant&) = default;

 private:
  struct NullTag {
    friend bool operator==(NullTag, NullTag) = default;
  };
  explicit Variant(NullTag t) : v_(t) {}

  std::variant<std::monostate, NullTag, bool, int32_t, double, Currency, std::u16string, ObjectRef>
      v_;
};

// A double as script's String(d) writes it: the shortest digits that read back as d, in plain
// decimal from 1e-6 up to below 1e21 and in exponent form ("1e+21", "1.5e-7") outside;
// "NaN", "Infinity", "-Infinity" included.
std::u16string DoubleToText(double d);

}  // namespace orv
