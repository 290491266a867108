// Who gets window.external, and which pages the main view may show. Decided in one place from
// facts the web process reports about a document (its security origin and its ancestors'),
// the configured servers, the sign-in hosts, and for loopback servers who owns the listening
// socket. Knows nothing of the browser engine, so every case is a row in a table test.
#pragma once

#include <sys/types.h>

#include <compare>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace orv {

// A web origin: scheme and host in lower case, the port with the scheme's default filled in.
struct WebOrigin {
  std::string scheme;
  std::string host;
  int port = 0;
  auto operator<=>(const WebOrigin&) const = default;
};

// The origin of an absolute http(s) URL; nothing for other schemes and for what does not parse.
std::optional<WebOrigin> OriginOfUrl(std::string_view url);
// A serialized origin as the engine writes it ("scheme://host[:port]", nothing more); nothing
// for "null" (an opaque origin: a sandboxed document, a data: URL) and anything else.
std::optional<WebOrigin> OriginOfSerialized(std::string_view origin);

// What the web process reports of a document as it begins, before any of its script runs.
struct DocumentFacts {
  bool main_view = false;   // the document belongs to the main view's page
  bool main_frame = false;  // it is the top document
  // The document's own security origin, then its ancestors' (parent first, top last).
  std::vector<std::string> origins;
};

class DocumentTrust {
 public:
  // The uid whose socket listens on a loopback host and port; nothing when none listens.
  using ListenerOwner = std::function<std::optional<uid_t>(const std::string& host, int port)>;

  // Told of a configured loopback server that is not used because another user (or nobody)
  // listens on it: the owner, or nothing when none listens.
  using RefusedListener = std::function<void(const WebOrigin& server, std::optional<uid_t> owner)>;

  // `user` is the program's own user; a loopback server counts only while its listener
  // belongs to that user or to root.
  DocumentTrust(uid_t user, ListenerOwner listener_owner, RefusedListener refused = {});

  // The servers' base URLs; their origins are the trusted ones.
  void SetServers(const std::vector<std::string>& urls);
  // Hosts the main view may show besides the servers (sign-in pages): exact names, compared
  // without regard to case. They never get window.external.
  void SetSignInHosts(const std::vector<std::string>& hosts);

  // Whether the origin is a configured server's that may be trusted now.
  bool IsServer(const WebOrigin& origin) const;
  bool IsServerUrl(std::string_view url) const;
  // Whether the main view may show the URL: a server's page or a sign-in host's.
  bool MayShow(std::string_view url) const;

  // Whether the document gets window.external: it is in the main view, its own origin and
  // every ancestor's are servers' (an opaque origin never is), and a top document has no
  // ancestors while a frame has at least one.
  bool Trusts(const DocumentFacts& facts) const;

 private:
  uid_t user_;
  ListenerOwner listener_owner_;
  RefusedListener refused_;
  std::set<WebOrigin> servers_;
  std::set<std::string> sign_in_hosts_;
};

}  // namespace orv
