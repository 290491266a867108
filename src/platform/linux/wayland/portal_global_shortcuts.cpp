// Each Bind opens a new portal session for the whole set and closes the previous one. The set
// goes both into CreateSession's options (where some desktops bind it at once, without asking
// the user) and, where the session did not already report the keys, into BindShortcuts.
#include "platform/linux/wayland/portal_global_shortcuts.h"

#include <algorithm>
#include <string>

#include "platform/linux/wayland/portal_request.h"
#include "shared/utf16.h"

namespace orv {

namespace {

constexpr const char* kInterface = "org.freedesktop.portal.GlobalShortcuts";
constexpr int kAnswerMs = 5000;

GVariant* ShortcutList(const std::vector<ShortcutRequest>& shortcuts) {
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("a(sa{sv})"));
  for (const ShortcutRequest& s : shortcuts) {
    GVariantBuilder props;
    g_variant_builder_init(&props, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&props, "{sv}", "description",
                          g_variant_new_string(s.description.c_str()));
    g_variant_builder_add(&props, "{sv}", "preferred_trigger",
                          g_variant_new_string(s.preferred_trigger.c_str()));
    g_variant_builder_add(&list, "(s@a{sv})", s.id.c_str(), g_variant_builder_end(&props));
  }
  return g_variant_builder_end(&list);
}

// id -> trigger description from a results vardict's "shortcuts"; nothing when it has none.
std::optional<std::map<std::string, std::string>> BoundKeys(GVariant* results) {
  if (results == nullptr) return std::nullopt;
  VariantHandle list(g_variant_lookup_value(results, "shortcuts", G_VARIANT_TYPE("a(sa{sv})")));
  if (!list) return std::nullopt;
  std::map<std::string, std::string> bound;
  GVariantIter iter;
  g_variant_iter_init(&iter, list.get());
  const gchar* id = nullptr;
  GVariant* raw_props = nullptr;
  while (g_variant_iter_next(&iter, "(&s@a{sv})", &id, &raw_props)) {
    VariantHandle props(raw_props);
    const gchar* trigger = nullptr;
    std::string text;
    if (g_variant_lookup(props.get(), "trigger_description", "&s", &trigger)) text = trigger;
    bound[id] = text;
  }
  return bound;
}

// The session's token. KDE keeps a session's shortcuts under its token, in its global
// shortcut registry: a later session of the same token gets the keys stored there (the user
// may have changed them in the desktop's settings) instead of the wished-for ones, and a key
// stays reserved for the token's shortcut after its session has closed.
constexpr const char* kSessionToken = "orvdesk";
// Where the keys asked for last are kept, so that a later run knows which of them changed.
constexpr char16_t kStoreKey[] = u"Software\\OrvDesk\\Desktop";
constexpr char16_t kStoreName[] = u"globalShortcuts";

// KDE's global shortcut registry, where the desktop's portal keeps the shortcuts.
constexpr const char* kRegistry = "org.kde.kglobalaccel";
constexpr const char* kRegistryPath = "/kglobalaccel";
constexpr const char* kRegistryInterface = "org.kde.KGlobalAccel";

class PortalGlobalShortcuts final : public GlobalShortcuts {
 public:
  PortalGlobalShortcuts(BusHandle bus, SettingsHive& hive) : bus_(std::move(bus)), hive_(hive) {
    LoadAsked();
    activated_ = g_dbus_connection_signal_subscribe(
        bus_.get(), kPortalService, kInterface, "Activated", kPortalPath, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, OnActivated, this, nullptr);
  }
  ~PortalGlobalShortcuts() override {
    g_dbus_connection_signal_unsubscribe(bus_.get(), activated_);
    ClosePortalSession(bus_.get(), session_);
  }
  PortalGlobalShortcuts(const PortalGlobalShortcuts&) = delete;
  PortalGlobalShortcuts& operator=(const PortalGlobalShortcuts&) = delete;

  std::optional<std::map<std::string, std::string>> Bind(
      const std::vector<ShortcutRequest>& shortcuts) override {
    ClosePortalSession(bus_.get(), session_);
    session_.clear();
    if (shortcuts.empty()) return std::map<std::string, std::string>{};
    // A shortcut whose wished-for key changed, or that this settings store never asked for
    // (what the registry holds for it is then no choice of the user's here), is removed from
    // KDE's registry first, so that it gets the key it asks for and an old key is free again.
    for (const ShortcutRequest& s : shortcuts) {
      auto it = asked_.find(s.id);
      if (it == asked_.end() || it->second != s.preferred_trigger) ForgetInRegistry(s.id);
      asked_[s.id] = s.preferred_trigger;
    }
    StoreAsked();
    PortalSession created = CreatePortalSession(
        bus_.get(), kInterface, kSessionToken,
        [&](GVariantBuilder* options) {
          g_variant_builder_add(options, "{sv}", "shortcuts", ShortcutList(shortcuts));
        },
        kAnswerMs);
    if (created.path.empty()) return std::nullopt;
    session_ = created.path;
    // Which keys the session got: in the answer or listed by the desktop, else bound
    // explicitly.
    std::optional<std::map<std::string, std::string>> bound =
        BoundKeys(created.response.results.get());
    if (!bound || !AllBound(*bound, shortcuts)) bound = Listed();
    if (bound && AllBound(*bound, shortcuts)) return CheckedInRegistry(std::move(*bound));
    PortalResponse response = PortalRequest(
        bus_.get(), kInterface, "BindShortcuts",
        [&](const char* token) {
          return g_variant_new("(o@a(sa{sv})s@a{sv})", session_.c_str(), ShortcutList(shortcuts),
                               "", PortalOptions(token));
        },
        kAnswerMs);
    if (response.code != 0) return bound;
    bound = BoundKeys(response.results.get());
    if (bound) return CheckedInRegistry(std::move(*bound));
    return bound;
  }

 private:
  // The keys asked for last, also by an earlier run: "id=trigger" lines.
  void LoadAsked() {
    std::optional<HiveValue> value = hive_.GetValue(kStoreKey, kStoreName);
    if (!value) return;
    std::string text = Utf16ToUtf8(value->data);
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(start, end - start);
      size_t eq = line.find('=');
      if (eq != std::string::npos) asked_[line.substr(0, eq)] = line.substr(eq + 1);
      start = end + 1;
    }
  }
  void StoreAsked() {
    std::string text;
    for (const auto& [id, trigger] : asked_) text += id + "=" + trigger + "\n";
    if (hive_.CreateKey(kStoreKey)) {
      hive_.SetValue(kStoreKey, kStoreName, HiveValue{HiveValueType::kString, Utf8ToUtf16(text)});
    }
  }

  bool HasRegistry() {
    VariantHandle has(g_dbus_connection_call_sync(
        bus_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", kRegistry), G_VARIANT_TYPE("(b)"),
        G_DBUS_CALL_FLAGS_NONE, kAnswerMs, nullptr, nullptr));
    gboolean owned = FALSE;
    if (has) g_variant_get(has.get(), "(b)", &owned);
    return owned;
  }

  GVariant* ActionId(const std::string& id) {
    const gchar* parts[] = {kSessionToken, id.c_str(), "", "", nullptr};
    return g_variant_new_strv(parts, -1);
  }

  void ForgetInRegistry(const std::string& id) {
    if (!HasRegistry()) return;
    VariantHandle reply(
        g_dbus_connection_call_sync(bus_.get(), kRegistry, kRegistryPath, kRegistryInterface,
                                    "unregister", g_variant_new("(ss)", kSessionToken, id.c_str()),
                                    nullptr, G_DBUS_CALL_FLAGS_NONE, kAnswerMs, nullptr, nullptr));
  }

  // The portal reports the wished-for key also when the registry could not give it (another
  // program's shortcut has it); where the registry is there, it says what is really bound.
  std::map<std::string, std::string> CheckedInRegistry(std::map<std::string, std::string> bound) {
    if (!HasRegistry()) return bound;
    for (auto& [id, trigger] : bound) {
      VariantHandle keys(g_dbus_connection_call_sync(
          bus_.get(), kRegistry, kRegistryPath, kRegistryInterface, "shortcut",
          g_variant_new("(@as)", ActionId(id)), G_VARIANT_TYPE("(ai)"), G_DBUS_CALL_FLAGS_NONE,
          kAnswerMs, nullptr, nullptr));
      if (!keys) continue;
      VariantHandle list(g_variant_get_child_value(keys.get(), 0));
      gsize count = 0;
      const gint32* codes =
          static_cast<const gint32*>(g_variant_get_fixed_array(list.get(), &count, sizeof(gint32)));
      bool any = false;
      for (gsize i = 0; i < count; ++i) any = any || codes[i] != 0;
      if (!any) trigger.clear();
    }
    return bound;
  }

  static bool AllBound(const std::map<std::string, std::string>& bound,
                       const std::vector<ShortcutRequest>& shortcuts) {
    for (const ShortcutRequest& s : shortcuts) {
      auto it = bound.find(s.id);
      if (it == bound.end() || it->second.empty()) return false;
    }
    return true;
  }

  std::optional<std::map<std::string, std::string>> Listed() {
    PortalResponse response = PortalRequest(
        bus_.get(), kInterface, "ListShortcuts",
        [&](const char* token) {
          return g_variant_new("(o@a{sv})", session_.c_str(), PortalOptions(token));
        },
        kAnswerMs);
    if (response.code != 0) return std::nullopt;
    return BoundKeys(response.results.get());
  }

  static void OnActivated(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                          GVariant* parameters, gpointer data) {
    auto* self = static_cast<PortalGlobalShortcuts*>(data);
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(osta{sv})"))) return;
    const gchar* session = nullptr;
    const gchar* id = nullptr;
    g_variant_get(parameters, "(&o&st@a{sv})", &session, &id, nullptr, nullptr);
    if (self->session_ != session || !self->on_activated) return;
    self->on_activated(id);
  }

  BusHandle bus_;
  SettingsHive& hive_;
  guint activated_ = 0;
  std::string session_;
  // The wished-for key of each shortcut asked for, also in earlier runs.
  std::map<std::string, std::string> asked_;
};

}  // namespace

std::unique_ptr<GlobalShortcuts> CreatePortalGlobalShortcuts(SettingsHive& hive) {
  BusHandle bus = SessionBus();
  if (!bus || PortalInterfaceVersion(bus.get(), kInterface) == 0) return nullptr;
  return std::make_unique<PortalGlobalShortcuts>(std::move(bus), hive);
}

}  // namespace orv
