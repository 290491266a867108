/*
 * Checks two decisions of DocumentTrust: which documents get the external object, and which URLs
 * the main view may show. The object is set up with a user id, a lookup for the owner of a
 * listening port, the server addresses and the sign-in hosts; tables of cases are then put to it.
 * A listed loopback server counts only while its listener belongs to that user or to root.
 */
#include "platform/linux/web/document_trust.h"

#include <gtest/gtest.h>

#include <map>

namespace orv {
namespace {

// A fixed id, so the results do not depend on the account that runs the tests.
constexpr uid_t kUser = 1000;

// Who listens on each loopback port of the table's machine.
const std::map<int, uid_t> kListeners = {{18080, kUser}, {18081, 0}, {18082, 1001}};

DocumentTrust MakeTrust() {
  DocumentTrust trust(kUser, [](const std::string&, int port) -> std::optional<uid_t> {
    auto it = kListeners.find(port);
    if (it == kListeners.end()) return std::nullopt;
    return it->second;
  });
  trust.SetServers({"http://127.0.0.1:18080/app/", "http://localhost:18081",
                    "http://127.0.0.1:18082", "https://Desk.Example.com/start?x=1",
                    "http://127.0.0.1:18083"});
  trust.SetSignInHosts({"Login.Example.com"});
  return trust;
}

TEST(DocumentTrustTest, DocumentsGetTheObjectOnlyWhenEveryOriginIsTheUsersServer) {
  struct Case {
    const char* what;
    DocumentFacts facts;
    bool trusted;
  };
  const std::string own = "http://127.0.0.1:18080";
  const std::string https = "https://desk.example.com";
  // The facts read: in the main view, is the top document, then the origins from the document
  // itself outward to the top. A top must bring exactly one origin and a frame at least two. Every
  // origin is tested, so own, evil, own fails although both ends are the user's server.
  const Case cases[] = {
      {"top of a server", {true, true, {own}}, true},
      {"top of a server, default port written out",
       {true, true, {"https://desk.example.com:443"}},
       true},
      {"top of the https server", {true, true, {https}}, true},
      {"a root-owned loopback listener", {true, true, {"http://localhost:18081"}}, true},
      {"another user's loopback listener", {true, true, {"http://127.0.0.1:18082"}}, false},
      {"a loopback server nobody listens on", {true, true, {"http://127.0.0.1:18083"}}, false},
      {"a frame of a server under a server", {true, false, {https, own}}, true},
      {"not the main view", {false, true, {own}}, false},
      {"a foreign top", {true, true, {"http://127.0.0.1:9999"}}, false},
      {"the sign-in host gets nothing", {true, true, {"https://login.example.com"}}, false},
      {"an opaque origin (sandboxed)", {true, false, {"null", own}}, false},
      {"a server frame under a foreign top", {true, false, {own, "http://evil.test"}}, false},
      {"a server frame under a foreign frame",
       {true, false, {own, "http://evil.test", own}},
       false},
      {"a frame that names no ancestor", {true, false, {own}}, false},
      {"a top that names ancestors", {true, true, {own, own}}, false},
      {"no origins at all", {true, true, {}}, false},
      {"a path is no origin", {true, true, {own + "/app"}}, false},
      {"user data is no origin", {true, true, {"http://x@127.0.0.1:18080"}}, false},
      {"another scheme", {true, true, {"file://127.0.0.1:18080"}}, false},
      {"same host, other scheme", {true, true, {"https://127.0.0.1:18080"}}, false},
  };
  DocumentTrust trust = MakeTrust();
  for (const Case& c : cases) EXPECT_EQ(trust.Trusts(c.facts), c.trusted) << c.what;
}

TEST(DocumentTrustTest, TheMainViewShowsServersAndSignInHostsOnly) {
  DocumentTrust trust = MakeTrust();
  const std::pair<const char*, bool> cases[] = {
      {"http://127.0.0.1:18080/other/page.html?q=1", true},
      {"https://DESK.example.com/", true},
      {"https://login.example.com/sso?back=x", true},
      {"http://login.example.com:8080/", true},  // the allow-list names hosts, not ports
      {"https://evil.login.example.com/", false},
      {"https://example.com/", false},
      {"http://127.0.0.1:18082/", false},  // another user's listener
      {"http://127.0.0.1:9999/", false},
      {"about:blank", false},
      {"data:text/html,hi", false},
      {"javascript:alert(1)", false},
      {"not a url", false},
  };
  for (const auto& [url, shown] : cases) EXPECT_EQ(trust.MayShow(url), shown) << url;
  // IsServerUrl is narrower than MayShow: the sign-in host may be shown, yet it is not a server.
  EXPECT_TRUE(trust.IsServerUrl("http://127.0.0.1:18080/x"));
  EXPECT_FALSE(trust.IsServerUrl("https://login.example.com/"));
}

}  // namespace
}  // namespace orv
