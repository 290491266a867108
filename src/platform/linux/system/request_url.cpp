/*
 * Trims the URL, splits it into scheme, userinfo, host, port and the rest, and appends the parts
 * in that order to one string. The split exists because only the host goes through the IDNA
 * conversion; the scheme is copied as it is, and the other parts are percent-encoded. Text without
 * "://" is encoded as a whole.
 */
#include "platform/linux/system/request_url.h"

#include <glib.h>

#include "platform/linux/system/glib_ptr.h"

namespace orv {

namespace {

// "%" is not listed, so "%20" stays "%20" instead of becoming "%2520".
bool NeedsEscape(unsigned char c) {
  if (c <= 0x20 || c >= 0x7F) return true;
  switch (c) {
    case '"':
    case '<':
    case '>':
    case '`':
    case '{':
    case '}':
      return true;
    default:
      return false;
  }
}

void AppendEscaped(std::string_view text, std::string& out) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (unsigned char c : text) {
    if (NeedsEscape(c)) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else {
      out += static_cast<char>(c);
    }
  }
}

bool IsAscii(std::string_view text) {
  for (unsigned char c : text) {
    if (c >= 0x80) return false;
  }
  return true;
}

}  // namespace

std::string RequestUrl(std::string_view url) {
  // Leading and trailing blanks are no part of an address.
  while (!url.empty() && static_cast<unsigned char>(url.front()) <= 0x20) url.remove_prefix(1);
  while (!url.empty() && static_cast<unsigned char>(url.back()) <= 0x20) url.remove_suffix(1);
  std::string out;
  out.reserve(url.size());
  size_t scheme_end = url.find("://");
  if (scheme_end != std::string_view::npos) {
    size_t host_start = scheme_end + 3;
    size_t authority_end = url.find_first_of("/?#", host_start);
    if (authority_end == std::string_view::npos) authority_end = url.size();
    std::string_view authority = url.substr(host_start, authority_end - host_start);
    // The last "@" ends the userinfo: "a@b@host" gives "a@b@" and "host".
    size_t at = authority.rfind('@');
    std::string_view userinfo = at == std::string_view::npos ? "" : authority.substr(0, at + 1);
    std::string_view hostport = authority.substr(userinfo.size());
    size_t colon = hostport.rfind(':');
    // "[::1]" has its last colon before the "]", so it has no port; "[::1]:80" yields ":80".
    if (colon != std::string_view::npos && hostport.find(']', colon) != std::string_view::npos) {
      colon = std::string_view::npos;  // a colon inside an IPv6 literal
    }
    std::string_view host = hostport.substr(0, colon);
    std::string_view port = colon == std::string_view::npos ? "" : hostport.substr(colon);
    out.append(url.substr(0, host_start));
    AppendEscaped(userinfo, out);
    std::string ascii_host(host);
    if (!IsAscii(host)) {
      // The conversion gives null for a name it cannot convert; the host then stays as written and
      // is percent-encoded below.
      if (GText converted{g_hostname_to_ascii(ascii_host.c_str())}) {
        ascii_host = converted.get();
      }
    }
    AppendEscaped(ascii_host, out);
    AppendEscaped(port, out);
    url.remove_prefix(authority_end);
  }
  AppendEscaped(url, out);
  return out;
}

}  // namespace orv
