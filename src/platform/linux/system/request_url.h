// The address a browser would request for a URL the page wrote.
#pragma once

#include <string>
#include <string_view>

namespace orv {

// Percent-encodes, as a browser does before requesting it, what may not stand in a URL as
// written: control characters, spaces, `"`, `<`, `>`, `` ` ``, `{`, `}` and every byte of
// non-ASCII text (UTF-8); a non-ASCII host name becomes its ASCII (IDNA) form. Escapes already
// present stay as they are, so an encoded URL is requested unchanged.
std::string RequestUrl(std::string_view url);

}  // namespace orv
