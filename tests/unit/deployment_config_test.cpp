// The deployment's configuration: key files read from disk (GLib's parser), merged with the
// build's default and the command line, and checked.
#include "app/deployment_config.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/server_list.h"
#include "test_doubles.h"

namespace orv {
namespace {

// Texts of the configuration files in reading order (system, ..., user); "-" for no file.
struct Case {
  const char* name;
  // The last entry is the user's file and those before it are system files, so a single entry
  // would be a user file with no system file. The position also sets the file name that the error
  // texts are matched against.
  std::vector<std::string> files;
  // Left as nullopt, the option counts as not given and the value from the files or the build
  // default stands.
  std::optional<std::string> servers_option;
  std::optional<std::string> domain_option;
  // There is no optional here: an empty list means no option was given, which is why hosts from a
  // file survive in the cases that leave it out.
  std::vector<std::string> hosts_option;
  std::string build = "";
  // Expected: the servers, domain ("" for unset), hosts and the flag; or the parts of the error.
  std::vector<std::string> servers = {};
  std::string domain = "";
  std::vector<std::string> hosts = {};
  // The flag as settled, not whether plain http is in use: the loopback cases have http servers
  // and still expect false.
  bool allow = false;
  // A non-empty list makes the case one that must fail; the expected servers, domain, hosts and
  // flag are then not looked at.
  std::vector<std::string> error = {};
  size_t warnings = 0;
};

// Ends in a newline and leaves [Deployment] open, so a case can append further keys to it. It has
// to stay above kCases, whose initialisers copy it: objects in one source file are constructed in
// order of definition.
const std::string kSecure = "[Deployment]\nServers=https://a.example.com;https://b.example.com\n";

const Case kCases[] = {
    {.name = "system file alone",
     .files = {kSecure +
                   "WebAppDomain=example.com\nSignInHosts=login.example.com, sso.example.com\n",
               "-"},
     .servers = {"https://a.example.com", "https://b.example.com"},
     .domain = "example.com",
     .hosts = {"login.example.com", "sso.example.com"}},
    {.name = "user file overrides the system's item by item",
     .files = {kSecure + "WebAppDomain=example.com\n",
               "[Deployment]\nServers=https://USER.example.com:8443/\n"},
     .servers = {"https://user.example.com:8443"},
     .domain = "example.com"},
    {.name = "the first system folder counts more than the later ones",
     .files = {"[Deployment]\nWebAppDomain=late.example.com\n", kSecure + "WebAppDomain=x.org\n",
               "-"},
     .servers = {"https://a.example.com", "https://b.example.com"},
     .domain = "x.org"},
    {.name = "command line overrides both files",
     .files = {kSecure + "SignInHosts=a.example.com\n", "[Deployment]\nWebAppDomain=u.org\n"},
     .servers_option = "http://127.0.0.1:8080,http://[::1]:8081",
     .domain_option = "cli.org",
     .hosts_option = {"cli.example.com"},
     .servers = {"http://127.0.0.1:8080", "http://[::1]:8081"},
     .domain = "cli.org",
     .hosts = {"cli.example.com"}},
    {.name = "build default is the weakest source",
     .files = {"-", "[Deployment]\nWebAppDomain=u.org\n"},
     .build = "http://localhost:18080",
     .servers = {"http://localhost:18080"},
     .domain = "u.org"},
    {.name = "no servers anywhere",
     .files = {"[Deployment]\nWebAppDomain=example.com\n", "-"},
     .error = {"No servers are configured", "/sys0.conf", "/user.conf", "Servers="}},
    {.name = "an empty Servers in the user file removes the system's",
     .files = {kSecure, "[Deployment]\nServers=\n"},
     .error = {"No servers are configured", "/user.conf, group [Deployment], key Servers"}},
    {.name = "plain http to another machine is refused",
     .files = {"[Deployment]\nServers=https://a.example.com;http://example.invalid\n", "-"},
     .error = {"http://example.invalid", "/sys0.conf, group [Deployment], key Servers",
               "AllowPlainHttp=true"}},
    {.name = "plain http from the command line is refused too",
     .files = {"-", "-"},
     .servers_option = "http://10.0.0.1",
     .error = {"http://10.0.0.1", "the option --servers"}},
    {.name = "plain http allowed by the key, with a warning",
     .files = {"[Deployment]\nServers=http://example.invalid\nAllowPlainHttp=true\n", "-"},
     .servers = {"http://example.invalid"},
     .allow = true,
     .warnings = 1},
    {.name = "the user's file takes the system's permission back",
     .files = {"[Deployment]\nServers=http://example.invalid\nAllowPlainHttp=true\n",
               "[Deployment]\nAllowPlainHttp=false\n"},
     .error = {"http://example.invalid"}},
    {.name = "loopback needs no permission",
     .files = {"[Deployment]\nServers=http://localhost,http://127.1.2.3:99,http://[::1]\n", "-"},
     .servers = {"http://localhost", "http://127.1.2.3:99", "http://[::1]"}},
    {.name = "another spelling of a loopback address is another host",
     .files = {"[Deployment]\nServers=http://127.1\n", "-"},
     .error = {"http://127.1"}},
    {.name = "a URL with a path",
     .files = {"-", "[Deployment]\nServers=https://a.example.com/desk\n"},
     .error = {"/user.conf, group [Deployment], key Servers", "\"https://a.example.com/desk\"",
               "base URL"}},
    {.name = "another scheme",
     .files = {"[Deployment]\nServers=ftp://a.example.com\n", kSecure},
     .error = {"/sys0.conf, group [Deployment], key Servers", "\"ftp://a.example.com\""}},
    {.name = "user data in the URL",
     .files = {"[Deployment]\nServers=https://me@a.example.com\n", "-"},
     .error = {"key Servers"}},
    {.name = "four servers",
     .files = {"[Deployment]\nServers=https://a.org,https://b.org,https://c.org,https://d.org\n",
               "-"},
     .error = {"key Servers", "at most three"}},
    {.name = "a boolean that is none",
     .files = {kSecure + "AllowPlainHttp=yes\n", "-"},
     .error = {"/sys0.conf, group [Deployment], key AllowPlainHttp", "\"yes\"", "true or false"}},
    {.name = "a sign-in host with a scheme",
     .files = {kSecure + "SignInHosts=https://login.example.com\n", "-"},
     .error = {"key SignInHosts", "\"https://login.example.com\""}},
    {.name = "a domain with a wildcard",
     .files = {kSecure + "WebAppDomain=*.example.com\n", "-"},
     .error = {"key WebAppDomain", "\"*.example.com\""}},
    {.name = "a bad option",
     .files = {kSecure, "-"},
     .servers_option = "https://ok.org,not a url",
     .error = {"the option --servers", "\"not a url\""}},
    {.name = "a file that is no key file",
     .files = {kSecure, "Servers=https://a.org\n"},
     .error = {"/user.conf: "}},
    {.name = "unknown keys and groups are ignored with a warning, translations silently",
     .files = {kSecure + "Sever=https://typo.org\nServers[de]=https://x.org\n[Other]\nA=1\nB=2\n",
               "-"},
     .servers = {"https://a.example.com", "https://b.example.com"},
     .warnings = 2},
};

// Instantiated as Table/DeploymentConfigTest, so the plain TESTs further down can use the same
// suite name without a clash of fixture classes.
class DeploymentConfigTest : public ::testing::TestWithParam<Case> {};

// Writes the case's files to a temporary folder, loads them together with the build default and
// the options, then compares either the error or the settled values.
TEST_P(DeploymentConfigTest, Settles) {
  const Case& c = GetParam();
  test::TempDir dir;
  std::vector<std::string> paths;
  for (size_t i = 0; i < c.files.size(); ++i) {
    // With three files the names become sys0.conf, sys1.conf and user.conf; with two, sys0.conf
    // and user.conf.
    const bool user = i + 1 == c.files.size();
    std::string path = dir.path() + (user ? "/user.conf" : "/sys" + std::to_string(i) + ".conf");
    // For "-" nothing is written, yet the path is still passed on: a missing file must be
    // tolerated, and the "no servers" error is expected to name it. The temporary stream closes at
    // the end of the statement, so the text is on disk before loading starts.
    if (c.files[i] != "-") std::ofstream(path) << c.files[i];
    paths.push_back(path);
  }
  SettledDeployment settled = LoadDeployment(
      c.build, paths, SettingsFromOptions(c.servers_option, c.domain_option, c.hosts_option));
  // Checked ahead of the branch below, so failing cases must match their warning count too, which
  // is 0 unless stated.
  EXPECT_EQ(settled.warnings.size(), c.warnings) << ::testing::PrintToString(settled.warnings);
  if (!c.error.empty()) {
    ASSERT_FALSE(settled.deployment.has_value());
    for (const std::string& part : c.error) {
      // Parts may stand anywhere in the message and in any order; wording between them is free to
      // change.
      EXPECT_NE(settled.error.find(part), std::string::npos)
          << settled.error << "\n  lacks " << part;
    }
    return;
  }
  // Must be an ASSERT: going on would dereference an empty optional.
  ASSERT_TRUE(settled.deployment.has_value()) << settled.error;
  const Deployment& d = *settled.deployment;
  // Vectors compare in order, so the servers must keep the order in which they were configured.
  EXPECT_EQ(d.servers, c.servers);
  EXPECT_EQ(d.webapp_domain.value_or(""), c.domain);
  EXPECT_EQ(d.sign_in_hosts, c.hosts);
  EXPECT_EQ(d.allow_plain_http, c.allow);
}

INSTANTIATE_TEST_SUITE_P(Table, DeploymentConfigTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           std::string name;
                           // GoogleTest accepts only letters, digits and underscores here, so "a
                           // URL with a path" becomes "aURLwithapath". Names must still differ
                           // after this; two that vary only in spaces or punctuation would
                           // collide.
                           for (const char* p = info.param.name; *p != '\0'; ++p) {
                             // The cast matters because isalnum is undefined for negative values
                             // other than EOF, which a plain char can hold.
                             if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                           }
                           return name;
                         });

// A folder stands in for the file because reading it fails even for root, whom missing permission
// bits would not stop.
TEST(DeploymentConfigTest, AnUnreadableFileIsAnErrorNamingIt) {
  test::TempDir dir;
  const std::string folder = dir.path() + "/user.conf";
  std::filesystem::create_directory(folder);  // there, but no file that can be read
  // A valid server comes from the command line, so the absence of servers cannot be the cause of
  // the error.
  SettledDeployment settled =
      LoadDeployment("", {folder}, SettingsFromOptions("https://a.org", std::nullopt, {}));
  EXPECT_FALSE(settled.deployment.has_value());
  // rfind with position 0 tests for a prefix: the message has to begin with the path, not just
  // contain it.
  EXPECT_EQ(settled.error.rfind(folder + ": ", 0), 0u) << settled.error;
}

TEST(DeploymentConfigTest, TheInstalledExampleIsAConfigurationTheProgramTakes) {
  // Leads from the test data folder two levels up to docs, so moving either one breaks this test.
  const std::string example = std::string(ORV_TEST_DATA_DIR) + "/../../docs/orvdesk.conf.example";
  SettledDeployment settled = LoadDeployment("", {example}, SettingsFromOptions({}, {}, {}));
  ASSERT_TRUE(settled.deployment.has_value()) << settled.error;
  // Ties the test to the example's content: it must keep listing three servers, the most that are
  // accepted, and use no key that draws a warning.
  EXPECT_EQ(settled.deployment->servers.size(), 3u);
  EXPECT_TRUE(settled.warnings.empty()) << ::testing::PrintToString(settled.warnings);
}

// The variable lists the most important folder first, so the result is its reverse with the user's
// path appended. From "/first:relative:/second/" the relative entry is dropped and the trailing
// slash is not doubled. An empty variable gives the same /etc/xdg default as an unset one.
TEST(DeploymentConfigTest, FilesAreReadLeastImportantSystemFolderFirstAndTheUsersLast) {
  struct {
    const char* dirs;  // $XDG_CONFIG_DIRS; nullptr: unset
    std::vector<std::string> paths;
  } const cases[] = {
      {"/first:relative:/second/",
       {"/second/OrvDesk/orvdesk.conf", "/first/OrvDesk/orvdesk.conf",
        "/home/u/cfg/OrvDesk/orvdesk.conf"}},
      {nullptr, {"/etc/xdg/OrvDesk/orvdesk.conf", "/home/u/cfg/OrvDesk/orvdesk.conf"}},
      {"", {"/etc/xdg/OrvDesk/orvdesk.conf", "/home/u/cfg/OrvDesk/orvdesk.conf"}},
  };
  test::ScopedEnv home("XDG_CONFIG_HOME", "/home/u/cfg");
  for (const auto& c : cases) {
    // Declared inside the loop so that each case has its own value, while the home setting above
    // holds for all of them.
    test::ScopedEnv dirs("XDG_CONFIG_DIRS", c.dirs);
    EXPECT_EQ(DeploymentConfigPaths(), c.paths) << (c.dirs ? c.dirs : "(unset)");
  }
}

// Accepted texts come back with scheme and host in lower case and without the final slash, but a
// port is kept even when it is 80. Ports 0 and 65536 and an empty port are refused. Loopback
// covers 127.x.x.x, its IPv6-mapped form, ::1 and localhost; 127.0.0.1.example.com is an ordinary
// name, and 0x7f.0.0.1 does not count although it is another way to write such an address.
TEST(ServerUrlTest, BaseUrlsAndLoopbackHosts) {
  struct {
    const char* text;
    const char* base;  // nullptr: refused
    // Not read for refused texts, where false is a mere filler.
    bool loopback;
  } const cases[] = {
      {"HTTPS://Desk.Example.COM/", "https://desk.example.com", false},
      {"http://127.0.0.1:18080", "http://127.0.0.1:18080", true},
      {"http://[::1]:80", "http://[::1]:80", true},
      {"http://[::ffff:127.0.0.2]", "http://[::ffff:127.0.0.2]", true},
      {"http://LOCALHOST", "http://localhost", true},
      {"http://127.0.0.1.example.com", "http://127.0.0.1.example.com", false},
      {"http://0x7f.0.0.1", "http://0x7f.0.0.1", false},
      {"http://128.0.0.1", "http://128.0.0.1", false},
      {"http://[fe80::1]", "http://[fe80::1]", false},
      {"http://a.org:0", nullptr, false},
      {"http://a.org:65536", nullptr, false},
      {"http://a.org:", nullptr, false},
      {"http://a.org?x=1", nullptr, false},
      {"http://a.org#f", nullptr, false},
      {"http://a.org//", nullptr, false},
      {"http:///a.org", nullptr, false},
      {"a.org", nullptr, false},
      {"file:///etc", nullptr, false},
      {"http://[::1", nullptr, false},
      {"http://[::1]x", nullptr, false},
  };
  for (const auto& c : cases) {
    std::optional<ServerUrl> url = ParseServerUrl(c.text);
    if (c.base == nullptr) {
      EXPECT_FALSE(url.has_value()) << c.text;
      continue;
    }
    ASSERT_TRUE(url.has_value()) << c.text;
    EXPECT_EQ(url->base, c.base);
    // Asks about the parsed host rather than the whole text, so scheme and port have no part in
    // the answer.
    EXPECT_EQ(IsLoopbackServerHost(url->host), c.loopback) << c.text;
  }
}

}  // namespace
}  // namespace orv
