/*
 * Lists and activates windows by running short JavaScript pieces inside KWin. RunScript writes a
 * script to a temporary file, has KWin load and run it, and waits until the script calls back over
 * D-Bus, where OnReply stores the text in answer_. List parses that text into windows and records
 * in internal_ids_ which KWin id belongs to each WindowId; Foreground and TopDown are built on
 * List. Activate looks its target up in internal_ids_, so a window has to have been listed before
 * it can be activated. The calls block their caller, with time limits.
 */
#include "platform/linux/wayland/kwin_windows.h"

#include <glib/gstdio.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/system/glib_ptr.h"
#include "platform/linux/wayland/portal_request.h"
#include "shared/utf16.h"

namespace orv {

namespace {

constexpr const char* kKWin = "org.kde.KWin";
constexpr const char* kReplyPath = "/org/orvdesk/KWinReply";
constexpr const char* kReplyInterface = "org.orvdesk.KWinReply";
constexpr const char* kReplyXml =
    "<node><interface name='org.orvdesk.KWinReply'>"
    "<method name='Reply'><arg type='s' direction='in'/><arg type='s' direction='in'/></method>"
    "</interface></node>";
// Limits each D-Bus call and the wait for the reply separately, so one script can hold the caller
// longer than 3000 ms.
constexpr int kScriptAnswerMs = 3000;
// Counts only the pauses, at most 1000 / 20 = 50 of them; the script that each Foreground() check
// runs comes on top.
constexpr int kActivationWaitMs = 1000;
constexpr int kActivationPollMs = 20;

// The script's list: one line per window, fields separated by tabs, texts URI-escaped.
constexpr const char* kListScript = R"JS(
var lines = [];
var all = workspace.clientList();
for (var i = 0; i < all.length; i++) {
  var c = all[i];
  if (!c.normalWindow && !c.dialog) continue;
  lines.push([c.active ? 1 : 0, c.stackingOrder, c.windowId || 0, String(c.internalId),
              encodeURIComponent(c.caption), encodeURIComponent(String(c.resourceName)),
              encodeURIComponent(String(c.resourceClass))].join("\t"));
}
reply(lines.join("\n"));
)JS";

// Activates the window whose internal id is ID; MAXIMIZE is true or false.
constexpr const char* kActivateScript = R"JS(
var all = workspace.clientList();
for (var i = 0; i < all.length; i++) {
  var c = all[i];
  if (String(c.internalId) !== ID) continue;
  if (c.minimized) c.minimized = false;
  if (!c.onAllDesktops && c.desktop !== workspace.currentDesktop) c.desktop = workspace.currentDesktop;
  if (MAXIMIZE) c.setMaximize(true, true);
  workspace.activeClient = c;
}
reply("");
)JS";

// The two extra fields serve Foreground() and the sort in List(); TopDown() drops them.
struct KWinWindow {
  ForeignWindow window;
  bool active = false;
  int stacking = 0;
};

// Malformed escapes make GLib return null, which becomes an empty text here, so a bad title does
// not lose the window.
std::string Unescape(const std::string& text) {
  GText plain(g_uri_unescape_string(text.c_str(), nullptr));
  return plain != nullptr ? plain.get() : "";
}

// Empty fields are kept, so a window without a caption still yields seven fields. An empty text
// yields one empty part.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    size_t end = text.find(separator, start);
    // For the last part `end` is npos and the count is huge; substr cuts it down to what is left.
    parts.push_back(text.substr(start, end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

// A JavaScript string literal of an id made of hex digits, braces and dashes.
std::string Quoted(const std::string& id) {
  // Other characters are dropped, so a quote or backslash in the id cannot end the literal early
  // and change the script around it.
  std::string out = "\"";
  for (char c : id) {
    if (g_ascii_isxdigit(c) || c == '{' || c == '}' || c == '-') out += c;
  }
  return out + "\"";
}

class KWinForeignWindows final : public ForeignWindows {
 public:
  KWinForeignWindows(BusHandle bus, EventWait& wait) : bus_(std::move(bus)), wait_(wait) {
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kReplyXml, nullptr);
    static const GDBusInterfaceVTable kVTable = {OnReply, nullptr, nullptr};
    // Yields 0 on failure; scripts then run but their answers find no object here, and each
    // RunScript ends without an answer. `this` is handed over as callback data, so the object must
    // stay at its address until the destructor unregisters it.
    object_ = g_dbus_connection_register_object(bus_.get(), kReplyPath, node->interfaces[0],
                                                &kVTable, this, nullptr, nullptr);
    // The registration holds its own reference to the interface description.
    g_dbus_node_info_unref(node);
  }
  ~KWinForeignWindows() override {
    if (object_ != 0) g_dbus_connection_unregister_object(bus_.get(), object_);
  }
  KWinForeignWindows(const KWinForeignWindows&) = delete;
  KWinForeignWindows& operator=(const KWinForeignWindows&) = delete;

  std::vector<ForeignWindow> TopDown() override {
    std::vector<KWinWindow> windows = List();
    std::vector<ForeignWindow> result;
    for (KWinWindow& w : windows) result.push_back(std::move(w.window));
    return result;
  }

  // Runs the list script anew on each call. 0 means that no listed window is active or that KWin
  // gave no answer.
  WindowId Foreground() override {
    for (const KWinWindow& w : List()) {
      if (w.active) return w.window.id;
    }
    return 0;
  }

  void MaximizeAndActivate(WindowId window) override { Activate(window, true); }
  void Activate(WindowId window) override { Activate(window, false); }

 private:
  void Activate(WindowId window, bool maximize) {
    auto it = internal_ids_.find(window);
    // An id that List() has not yet seen is ignored without a report.
    if (it == internal_ids_.end()) return;
    std::string script = std::string("var ID = ") + Quoted(it->second) +
                         "; var MAXIMIZE = " + (maximize ? "true" : "false") + ";\n" +
                         kActivateScript;
    RunScript(script);
    // The compositor hands over the keyboard on its own schedule; keys sent before would
    // reach the window that had it.
    for (int waited = 0; waited < kActivationWaitMs && Foreground() != window;
         waited += kActivationPollMs) {
      wait_.Wait(kActivationPollMs);
    }
  }

  // Every normal window and dialog, topmost first.
  std::vector<KWinWindow> List() {
    std::vector<KWinWindow> windows;
    std::optional<std::string> text = RunScript(kListScript);
    // No answer and an empty list look the same to callers: no windows.
    if (!text || text->empty()) return windows;
    for (const std::string& line : Split(*text, '\n')) {
      std::vector<std::string> f = Split(line, '\t');
      if (f.size() != 7) continue;
      KWinWindow w;
      w.active = f[0] == "1";
      w.stacking = std::atoi(f[1].c_str());
      // The script sends 0 for a window without an X11 id, and such a window gets an id from
      // WaylandId() instead.
      const WindowId x11 = std::strtoull(f[2].c_str(), nullptr, 10);
      w.window.id = x11 != 0 ? x11 : WaylandId(f[3]);
      // Entries stay after their window has closed; activating such an id runs a script that finds
      // no match.
      internal_ids_[w.window.id] = f[3];
      w.window.title = Utf8ToUtf16(Unescape(f[4]));
      w.window.instance_name = Utf8ToUtf16(Unescape(f[5]));
      w.window.class_name = Utf8ToUtf16(Unescape(f[6]));
      windows.push_back(std::move(w));
    }
    // Stacking values 2, 7, 5 come out as 7, 5, 2; equal values keep the order of KWin's reply.
    std::stable_sort(windows.begin(), windows.end(), [](const KWinWindow& a, const KWinWindow& b) {
      return a.stacking > b.stacking;
    });
    return windows;
  }

  // A stable id for a native Wayland window, by KWin's internal id.
  WindowId WaylandId(const std::string& internal_id) {
    // The first window gets 2^62 + 1, the next 2^62 + 2. X11 ids have 32 bits and so cannot
    // collide with these. The counter moves only for a new internal id; a known one gets its
    // earlier number back.
    auto [it, added] = wayland_ids_.try_emplace(internal_id, kWaylandWindowBit | next_id_);
    if (added) ++next_id_;
    return it->second;
  }

  // Loads the script into KWin, runs it and waits for what it replies; nothing when KWin did
  // not run it or did not answer in time.
  std::optional<std::string> RunScript(const std::string& body) {
    // Raises runs_ before the name below uses it: the third run of process 4242 is named
    // orvdesk_4242_3, so no two runs of a process share a name or token.
    const std::string token = std::to_string(g_random_int()) + std::to_string(++runs_);
    const std::string name = "orvdesk_" + std::to_string(getpid()) + "_" + std::to_string(runs_);
    // Puts reply() in front of the body, addressed to this connection's unique bus name and
    // carrying the token that OnReply checks.
    const std::string script = "function reply(text) { callDBus(\"" +
                               std::string(g_dbus_connection_get_unique_name(bus_.get())) +
                               "\", \"" + kReplyPath + "\", \"" + kReplyInterface +
                               "\", \"Reply\", \"" + token + "\", text); }\n" + body;
    gchar* path = nullptr;
    const gint fd = g_file_open_tmp("orvdesk-kwin-XXXXXX.js", &path, nullptr);
    if (fd < 0) return std::nullopt;
    // A short write counts as a failure, so a truncated script is not loaded.
    const bool written =
        write(fd, script.data(), script.size()) == static_cast<ssize_t>(script.size());
    close(fd);
    std::optional<std::string> answer;
    if (written) {
      // Both are set before the script can run: a text left from the run before would end the wait
      // below at once.
      expected_token_ = token;
      answer_.reset();
      VariantHandle loaded(g_dbus_connection_call_sync(
          bus_.get(), kKWin, "/Scripting", "org.kde.kwin.Scripting", "loadScript",
          g_variant_new("(ss)", path, name.c_str()), G_VARIANT_TYPE("(i)"), G_DBUS_CALL_FLAGS_NONE,
          kScriptAnswerMs, nullptr, nullptr));
      // Stays -1 when the call fails, which the check below treats like a negative id from KWin.
      gint32 id = -1;
      if (loaded) g_variant_get(loaded.get(), "(i)", &id);
      // The script object is tried under two paths, for id 4 first /4 and then /Scripting/Script4;
      // the second only if the first call fails.
      if (id >= 0 &&
          (Run("/" + std::to_string(id)) || Run("/Scripting/Script" + std::to_string(id)))) {
        // Monotonic time in microseconds, so 3000 ms becomes 3000000 and a changed system clock
        // does not matter. The loop itself does not set answer_; OnReply does, when the call is
        // dispatched during Wait.
        const gint64 end = g_get_monotonic_time() + gint64{kScriptAnswerMs} * 1000;
        while (!answer_ && g_get_monotonic_time() < end) wait_.Wait(5);
        answer = answer_;
      }
      VariantHandle unloaded(
          g_dbus_connection_call_sync(bus_.get(), kKWin, "/Scripting", "org.kde.kwin.Scripting",
                                      "unloadScript", g_variant_new("(s)", name.c_str()), nullptr,
                                      G_DBUS_CALL_FLAGS_NONE, kScriptAnswerMs, nullptr, nullptr));
      // From here on a late reply is ignored, since OnReply accepts nothing while the token is
      // empty.
      expected_token_.clear();
    }
    // Removed only now because KWin was given the path, not the text.
    g_unlink(path);
    g_free(path);
    return answer;
  }

  bool Run(const std::string& object) {
    GError* raw_error = nullptr;
    VariantHandle reply(g_dbus_connection_call_sync(
        bus_.get(), kKWin, object.c_str(), "org.kde.kwin.Script", "run", nullptr, nullptr,
        G_DBUS_CALL_FLAGS_NONE, kScriptAnswerMs, nullptr, &raw_error));
    GErrorHandle error(raw_error);  // a script that did not run shows as no reply
    return reply != nullptr;
  }

  // Only KWin's answer to the script now running counts.
  static void OnReply(GDBusConnection* bus, const gchar* sender, const gchar*, const gchar*,
                      const gchar*, GVariant* parameters, GDBusMethodInvocation* invocation,
                      gpointer data) {
    auto* self = static_cast<KWinForeignWindows*>(data);
    const gchar* token = nullptr;
    const gchar* text = nullptr;
    g_variant_get(parameters, "(&s&s)", &token, &text);
    // IsKWin() comes last because it makes a blocking bus call; a wrong token is turned away
    // without it.
    if (!self->expected_token_.empty() && self->expected_token_ == token &&
        self->IsKWin(bus, sender)) {
      self->answer_ = text;
    }
    // Sent also when the text was dropped, so that the caller is not left waiting.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  // The sender is a unique name such as :1.23, so KWin's well-known name has to be resolved to its
  // present owner before the two can be compared.
  bool IsKWin(GDBusConnection* bus, const gchar* sender) {
    VariantHandle owner(g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "GetNameOwner", g_variant_new("(s)", kKWin), G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE,
        kScriptAnswerMs, nullptr, nullptr));
    if (!owner || sender == nullptr) return false;
    const gchar* name = nullptr;
    g_variant_get(owner.get(), "(&s)", &name);
    return g_strcmp0(name, sender) == 0;
  }

  BusHandle bus_;
  EventWait& wait_;
  guint object_ = 0;
  unsigned runs_ = 0;
  std::string expected_token_;
  // Optional because an empty text is a valid answer: the activation script replies with one.
  std::optional<std::string> answer_;
  std::map<WindowId, std::string> internal_ids_;
  std::map<std::string, WindowId> wayland_ids_;
  uint64_t next_id_ = 1;
};

}  // namespace

std::unique_ptr<ForeignWindows> CreateKWinForeignWindows(EventWait& wait) {
  BusHandle bus = SessionBus();
  if (!bus) return nullptr;
  VariantHandle has(g_dbus_connection_call_sync(
      bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "NameHasOwner", g_variant_new("(s)", kKWin), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE,
      2000, nullptr, nullptr));
  // Stays FALSE when the call fails or takes over 2000 ms, which then counts as no KWin.
  gboolean owned = FALSE;
  if (has) g_variant_get(has.get(), "(b)", &owned);
  if (!owned) return nullptr;
  return std::make_unique<KWinForeignWindows>(std::move(bus), wait);
}

}  // namespace orv
