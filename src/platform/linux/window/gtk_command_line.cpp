/*
 * Turns the program's arguments into a CommandLine value, or into an error message and the help
 * text on stderr. GLib's option parser writes the raw values into local variables, a chain of
 * checks then stops at the first problem, and a result is built when none is found. The host list
 * goes through a helper that splits it and reports its own error. The raw strings are freed at the
 * end on success and failure alike, so the result holds copies.
 */
#include <gtk/gtk.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/command_line.h"

namespace orv {

namespace {

// The hosts of --sign-in-hosts, split at commas, blanks around them dropped. False when one of
// them is no bare host name (a scheme, a port, a path or a wildcard).
bool SplitHosts(const char* text, std::vector<std::string>* hosts) {
  // The pieces are copies, so stripping blanks in place leaves the caller's text alone. An empty
  // text gives no pieces and counts as success.
  gchar** parts = g_strsplit(text, ",", -1);
  bool ok = true;
  for (gchar** p = parts; *p != nullptr; ++p) {
    std::string host = g_strstrip(*p);
    // Stray commas are harmless: "a.example,, b.example" gives two hosts.
    if (host.empty()) continue;
    for (char c : host) {
      // The test is ASCII whatever the locale, so an international name passes in its "xn--" form
      // only. "a.example:8443" fails at the colon, "*.a.example" at the star.
      if (!g_ascii_isalnum(c) && c != '-' && c != '.') ok = false;
    }
    if (!ok) {
      std::fprintf(stderr, "orvdesk: --sign-in-hosts takes host names only, not \"%s\"\n\n",
                   host.c_str());
      // Leaves the loop rather than the function, so the pieces are still freed. Hosts accepted
      // before the bad one stay in the list; the caller must not use it after false.
      break;
    }
    hosts->push_back(std::move(host));
  }
  g_strfreev(parts);
  return ok;
}

}  // namespace

// Returns nothing after an error has been printed. --help does not come back from here, as GLib
// prints the help and exits; --version is just recorded for the caller.
std::optional<CommandLine> ParseCommandLine(int* argc, char*** argv) {
  // The parser writes through pointers to these variables, so the flags must be gboolean, which is
  // wider than bool.
  gboolean version = FALSE;
  gboolean call = FALSE;
  gboolean developer = FALSE;
  gchar* servers = nullptr;
  gchar* domain = nullptr;
  gchar* sign_in_hosts = nullptr;
  // Stays 0 when the option is absent, so the caller cannot tell that from an explicit 0.
  gint attempt_timeout = 0;
  gchar* log_level = nullptr;
  gchar** rest = nullptr;
  const GOptionEntry entries[] = {
      {"servers", 0, 0, G_OPTION_ARG_STRING, &servers,
       "The three server base URLs, comma-separated, tried in order (instead of the built-in ones)",
       "URL1,URL2,URL3"},
      {"webapp-domain", 0, 0, G_OPTION_ARG_STRING, &domain,
       "The web application's domain, whose cached data the purges remove (instead of the "
       "built-in one)",
       "DOMAIN"},
      {"sign-in-hosts", 0, 0, G_OPTION_ARG_STRING, &sign_in_hosts,
       "Hosts of sign-in pages the window may show besides the servers, comma-separated (exact "
       "names, any case; none by default)",
       "HOST,HOST"},
      {"attempt-timeout", 0, 0, G_OPTION_ARG_INT, &attempt_timeout,
       "Seconds a start page may take to load before the next server is tried (default 20)",
       "SECONDS"},
      {"log-level", 0, 0, G_OPTION_ARG_STRING, &log_level,
       "The most detailed lines the log keeps: error, warning, info (the default) or debug",
       "LEVEL"},
      {"call", 0, 0, G_OPTION_ARG_NONE, &call,
       "Call one method of the page's external object without a window and print the result "
       "(an argument \"#n\" is the number n, \"#\" alone is undefined)",
       nullptr},
      {"developer", 0, 0, G_OPTION_ARG_NONE, &developer,
       "For the page's authors: the web inspector inside the window (context menu, F12, "
       "Ctrl+Shift+I) and reload (F5, Ctrl+R)",
       nullptr},
      {"version", 0, 0, G_OPTION_ARG_NONE, &version, "Print the version and exit", nullptr},
      {G_OPTION_REMAINING, 0, 0, G_OPTION_ARG_STRING_ARRAY, &rest, nullptr, "[METHOD [ARG...]]"},
      {nullptr, 0, 0, G_OPTION_ARG_NONE, nullptr, nullptr, nullptr},
  };
  // Set before the toolkit's options are read, as for the display opened later.
  gdk_set_allowed_backends("x11");
  GOptionContext* context = g_option_context_new(nullptr);
  g_option_context_set_summary(context, "The desktop shell of one web application.");
  g_option_context_add_main_entries(context, entries, nullptr);
  // The toolkit's options (--display, --class, ...) are accepted and listed; nothing opens the
  // display yet, so --help works without one.
  g_option_context_add_group(context, gtk_get_option_group(FALSE));
  // Options end at the first argument that is none: the arguments of --call may begin with "-".
  g_option_context_set_strict_posix(context, TRUE);

  std::optional<CommandLine> parsed;
  std::vector<std::string> hosts;
  GError* error = nullptr;
  // The order matters: values are looked at after a successful parse, and SplitHosts, which fills
  // the host list, runs last.
  if (!g_option_context_parse(context, argc, argv, &error)) {
    std::fprintf(stderr, "orvdesk: %s\n\n", error->message);
    g_error_free(error);
  } else if (rest != nullptr && !call) {
    std::fprintf(stderr, "orvdesk: unexpected argument \"%s\"\n\n", rest[0]);
  } else if (call && rest == nullptr) {
    std::fprintf(stderr, "orvdesk: --call needs the name of a method\n\n");
  } else if (attempt_timeout < 0 || attempt_timeout > kMaxAttemptTimeoutSeconds) {
    std::fprintf(stderr, "orvdesk: --attempt-timeout needs a number of seconds from 0 to %d\n\n",
                 kMaxAttemptTimeoutSeconds);
  } else if (log_level != nullptr && !LogLevelByName(log_level)) {
    std::fprintf(stderr, "orvdesk: --log-level takes error, warning, info or debug, not \"%s\"\n\n",
                 log_level);
  } else if (sign_in_hosts != nullptr && !SplitHosts(sign_in_hosts, &hosts)) {
    // told above
  } else {
    // A string option that was not given becomes nullopt, while one given as empty text stays an
    // empty string. Dereferencing the log level is sound because unknown names were turned away
    // above.
    parsed = CommandLine{
        .version = version != FALSE,
        .call = call != FALSE,
        .servers = servers != nullptr ? std::optional<std::string>(servers) : std::nullopt,
        .webapp_domain = domain != nullptr ? std::optional<std::string>(domain) : std::nullopt,
        .attempt_timeout_seconds = attempt_timeout,
        .sign_in_hosts = std::move(hosts),
        .log_level = log_level != nullptr ? *LogLevelByName(log_level) : LogLevel::kInfo,
        .developer = developer != FALSE};
    // The method name comes first: "--call Foo #3 -x" gives "Foo", "#3", "-x", with "#3" still
    // plain text. Without arguments the array is null and the loop does nothing.
    for (gchar** a = rest; a != nullptr && *a != nullptr; ++a) parsed->call_args.push_back(*a);
  }
  if (!parsed) {
    // TRUE limits the help to the program's own options, leaving out the toolkit's.
    gchar* help = g_option_context_get_help(context, TRUE, nullptr);
    std::fputs(help, stderr);
    g_free(help);
  }
  // Options that were not given are still null here, which these calls accept.
  g_free(servers);
  g_free(domain);
  g_free(sign_in_hosts);
  g_free(log_level);
  g_strfreev(rest);
  g_option_context_free(context);
  return parsed;
}

}  // namespace orv
