/*
 * Types into other windows by sending keysyms through the desktop portal's RemoteDesktop session.
 * The first key with a keysym opens that session in three steps, create, select devices and start,
 * and the last may wait for the user's answer. A restore token from an earlier grant is read from
 * the settings and offered again, and the one returned is stored for the next run. Only a complete
 * grant sets session_, and later keys then go straight out; after a failure, keys are dropped.
 */
#include "platform/linux/wayland/portal_remote_desktop.h"

#include <cstdio>
#include <string>

#include "platform/linux/keys/virtual_keys.h"
#include "platform/linux/wayland/portal_request.h"
#include "platform/log.h"
#include "shared/utf16.h"

namespace orv {

namespace {

constexpr const char* kInterface = "org.freedesktop.portal.RemoteDesktop";
// Long enough for a user to read the desktop's question and answer it.
constexpr int kGrantWaitMs = 120000;
constexpr int kAnswerMs = 5000;
constexpr uint32_t kKeyboardDevice = 1;
constexpr uint32_t kPersistUntilRevoked = 2;

// Where the grant's token is kept (plain: it names a grant of this user's desktop and is no
// secret of the page's).
constexpr char16_t kTokenKey[] = u"Software\\OrvDesk\\Desktop";
constexpr char16_t kTokenName[] = u"remoteDesktopRestoreToken";

class PortalKeyboard final : public Keyboard {
 public:
  PortalKeyboard(BusHandle bus, uint32_t version, SettingsHive& hive)
      : bus_(std::move(bus)), version_(version), hive_(hive) {}
  ~PortalKeyboard() override { ClosePortalSession(bus_.get(), session_); }
  PortalKeyboard(const PortalKeyboard&) = delete;
  PortalKeyboard& operator=(const PortalKeyboard&) = delete;

  void KeyDown(uint8_t virtual_key) override { Send(virtual_key, true); }
  void KeyUp(uint8_t virtual_key) override { Send(virtual_key, false); }
  // Fixed answers: no key state is asked from the desktop, so false here does not prove that a
  // modifier is up.
  bool ScrollLockOn() override { return false; }
  bool AnyModifierHeld() override { return false; }

 private:
  void Send(uint8_t virtual_key, bool down) {
    const uint32_t keysym = KeysymOfVirtualKey(virtual_key);
    // The keysym is checked first, so a key that has none does not bring up the desktop's
    // question.
    if (keysym == 0 || !Started()) return;
    // The call waits for its reply, which keeps presses and releases in order, but the result is
    // ignored: a failed key goes unnoticed by the caller.
    VariantHandle reply(g_dbus_connection_call_sync(
        bus_.get(), kPortalService, kPortalPath, kInterface, "NotifyKeyboardKeysym",
        g_variant_new("(oa{sv}iu)", session_.c_str(), nullptr, static_cast<gint32>(keysym),
                      down ? 1u : 0u),
        nullptr, G_DBUS_CALL_FLAGS_NONE, kAnswerMs, nullptr, nullptr));
  }

  // Opens the session once; a refused or failed one is not asked again in this run.
  bool Started() {
    if (!session_.empty()) return true;
    if (tried_) return false;
    // Set before the first request, so a failure at whichever step below is final for this object.
    tried_ = true;
    const std::string path =
        CreatePortalSession(bus_.get(), kInterface, PortalToken(), nullptr, kAnswerMs).path;
    if (path.empty()) return Refused("no session");
    PortalResponse selected = PortalRequest(
        bus_.get(), kInterface, "SelectDevices",
        [&](const char* token) {
          return g_variant_new("(o@a{sv})", path.c_str(),
                               PortalOptions(token, [&](GVariantBuilder* options) {
                                 g_variant_builder_add(options, "{sv}", "types",
                                                       g_variant_new_uint32(kKeyboardDevice));
                                 // Below version 2 only the device type is sent: neither the wish
                                 // to keep the grant nor a stored token.
                                 if (version_ < 2) return;
                                 g_variant_builder_add(options, "{sv}", "persist_mode",
                                                       g_variant_new_uint32(kPersistUntilRevoked));
                                 const std::string stored = StoredToken();
                                 if (!stored.empty()) {
                                   g_variant_builder_add(options, "{sv}", "restore_token",
                                                         g_variant_new_string(stored.c_str()));
                                 }
                               }));
        },
        kAnswerMs);
    if (selected.code != 0) {
      // Closed by `path` because session_ is still empty here, so the destructor would not close
      // it.
      ClosePortalSession(bus_.get(), path);
      return Refused("the keyboard was not granted");
    }
    PortalResponse started = PortalRequest(
        bus_.get(), kInterface, "Start",
        [&](const char* token) {
          return g_variant_new("(os@a{sv})", path.c_str(), "", PortalOptions(token));
        },
        kGrantWaitMs);
    guint32 devices = 0;
    // The code is tested first, so results are read only from a successful answer. `devices` is a
    // bit mask: 3 contains the keyboard bit 1 and passes, 2 does not and is refused.
    if (started.code != 0 || !g_variant_lookup(started.results.get(), "devices", "u", &devices) ||
        (devices & kKeyboardDevice) == 0) {
      ClosePortalSession(bus_.get(), path);
      return Refused("the keyboard was not granted");
    }
    const gchar* restore = nullptr;
    // Replaces the token stored before; an answer without one leaves the old token in place.
    if (g_variant_lookup(started.results.get(), "restore_token", "&s", &restore)) {
      StoreToken(restore);
    }
    // Assigned last, since a filled session_ is what tells Started() that keys may be sent.
    session_ = path;
    return true;
  }

  // Returns false so that Started() can log and fail in one statement; tried_ limits the warning
  // to one for each object.
  bool Refused(const char* why) {
    Log(LogLevel::kWarning, std::string("the desktop's remote keyboard is not available (") + why +
                                "): text cannot be typed into Wayland windows");
    return false;
  }

  std::string StoredToken() {
    std::optional<HiveValue> value = hive_.GetValue(kTokenKey, kTokenName);
    return value ? Utf16ToUtf8(value->data) : std::string();
  }
  void StoreToken(const char* token) {
    if (hive_.CreateKey(kTokenKey)) {
      hive_.SetValue(kTokenKey, kTokenName, HiveValue{HiveValueType::kString, Utf8ToUtf16(token)});
    }
  }

  BusHandle bus_;
  uint32_t version_;
  SettingsHive& hive_;
  std::string session_;
  bool tried_ = false;
};

}  // namespace

std::unique_ptr<Keyboard> CreatePortalKeyboard(SettingsHive& hive) {
  BusHandle bus = SessionBus();
  const uint32_t version = bus ? PortalInterfaceVersion(bus.get(), kInterface) : 0;
  // Covers both a missing session bus and a portal without this interface.
  if (version == 0) return nullptr;
  return std::make_unique<PortalKeyboard>(std::move(bus), version, hive);
}

}  // namespace orv
