/*
 * Reduces URLs to comparable origins and answers trust questions by looking them up in two sets,
 * the servers' origins and the sign-in host names. The setters replace these sets whole, and until
 * they run nothing is trusted or may be shown. Every server check ends in IsServer, which for a
 * loopback host also asks who owns the listener.
 */
#include "platform/linux/web/document_trust.h"

#include <glib.h>

#include <algorithm>
#include <memory>

#include "platform/linux/web/loopback_listener.h"

namespace orv {

namespace {

std::string Lower(std::string_view text) {
  std::string out(text);
  // ASCII folding does not depend on the locale, so equal hosts compare equal under any language
  // setting.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(g_ascii_tolower(c)); });
  return out;
}

struct UriDeleter {
  void operator()(GUri* uri) const { g_uri_unref(uri); }
};

}  // namespace

std::optional<WebOrigin> OriginOfUrl(std::string_view url) {
  // GLib needs a terminated string, which a string_view does not promise.
  std::string text(url);
  std::unique_ptr<GUri, UriDeleter> uri(g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr));
  if (uri == nullptr) return std::nullopt;
  const char* scheme = g_uri_get_scheme(uri.get());
  const char* host = g_uri_get_host(uri.get());
  if (scheme == nullptr || host == nullptr || host[0] == '\0') return std::nullopt;
  WebOrigin origin{Lower(scheme), Lower(host), g_uri_get_port(uri.get())};
  if (origin.scheme != "http" && origin.scheme != "https") return std::nullopt;
  if (origin.port < 0) origin.port = origin.scheme == "https" ? 443 : 80;
  return origin;
}

std::optional<WebOrigin> OriginOfSerialized(std::string_view origin) {
  // Scheme, host and port only: a path, a query, a fragment or user data is no origin the
  // engine would write.
  size_t host = origin.find("://");
  if (host == std::string_view::npos ||
      origin.find_first_of("/?#@\\", host + 3) != std::string_view::npos) {
    return std::nullopt;
  }
  return OriginOfUrl(origin);
}

DocumentTrust::DocumentTrust(uid_t user, ListenerOwner listener_owner, RefusedListener refused)
    : user_(user), listener_owner_(std::move(listener_owner)), refused_(std::move(refused)) {}

void DocumentTrust::SetServers(const std::vector<std::string>& urls) {
  servers_.clear();
  for (const auto& url : urls) {
    if (auto origin = OriginOfUrl(url)) servers_.insert(*origin);
  }
}

void DocumentTrust::SetSignInHosts(const std::vector<std::string>& hosts) {
  sign_in_hosts_.clear();
  for (const auto& host : hosts) {
    if (!host.empty()) sign_in_hosts_.insert(Lower(host));
  }
}

bool DocumentTrust::IsServer(const WebOrigin& origin) const {
  if (servers_.count(origin) == 0) return false;
  if (!IsLoopbackHost(origin.host)) return true;
  // Any user of the machine can listen on a loopback port: only the user's own listener (or
  // root's, a system service) serves the application.
  std::optional<uid_t> owner =
      listener_owner_ ? listener_owner_(origin.host, origin.port) : std::nullopt;
  if (owner && (*owner == user_ || *owner == 0)) return true;
  if (refused_) refused_(origin, owner);
  return false;
}

bool DocumentTrust::IsServerUrl(std::string_view url) const {
  auto origin = OriginOfUrl(url);
  return origin && IsServer(*origin);
}

bool DocumentTrust::MayShow(std::string_view url) const {
  auto origin = OriginOfUrl(url);
  if (!origin) return false;
  // Sign-in hosts match by name alone, whatever the port. IsServer runs first, so refused_ may be
  // told even when the page is then shown.
  return IsServer(*origin) || sign_in_hosts_.count(origin->host) != 0;
}

bool DocumentTrust::Trusts(const DocumentFacts& facts) const {
  // all_of is true for an empty list, so a frame reported without origins would otherwise pass.
  if (!facts.main_view || facts.origins.empty()) return false;
  if (facts.main_frame != (facts.origins.size() == 1)) return false;
  return std::all_of(facts.origins.begin(), facts.origins.end(), [this](const std::string& o) {
    auto origin = OriginOfSerialized(o);
    return origin && IsServer(*origin);
  });
}

}  // namespace orv
