// Plain text in a named character set through iconv.
#pragma once

#include <string>
#include <string_view>

namespace orv {

// Encodes in the character set; what it cannot represent (lone surrogates included) becomes "?".
std::string EncodeCharset(std::u16string_view text, const char* charset);
// Decodes from the character set; an undecodable byte becomes U+FFFD.
std::u16string DecodeCharset(std::string_view bytes, const char* charset);

}  // namespace orv
