// The system's character set for plain text files: the locale's on this system.
#pragma once

#include <string>
#include <string_view>

namespace orv {

// Encodes in the locale's character set; a character it cannot represent becomes "?".
std::string EncodeSystemCodepage(std::u16string_view text);

// Decodes from the locale's character set; a byte sequence it cannot decode becomes U+FFFD.
std::u16string DecodeSystemCodepage(std::string_view bytes);

}  // namespace orv
