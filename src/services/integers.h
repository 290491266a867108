// The two ways of reading an integer from text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orv {

// Strict: optional leading blanks, an optional sign, then decimal digits or hexadecimal after
// "$" or "0x"/"0X", and nothing after. Anything else, or a value outside 32 bits, is nothing.
std::optional<int32_t> ReadIntStrict(std::u16string_view text);

// Piece `index` of a split text read strictly; throws AutomationError (kUnexpected) when it is
// missing ("List index out of bounds (<index>)") or no integer ("'<text>' is not a valid
// integer value").
int32_t ReadIntItem(const std::vector<std::u16string>& items, size_t index);

// Lenient: the strict value when the text is a valid number, otherwise the value of the
// leading digits (after optional blanks and sign): decimal, or hexadecimal after "$" or
// "0x"/"0X" ("$1x" and "0x1z" read 1); 0 when there are none. Digits past the 32-bit range are
// ignored. Never fails.
int32_t ReadIntLenient(std::u16string_view text);

}  // namespace orv
