// The web extension: loaded by WebKit into each web process. It connects to the UI process's
// private socket, asks it whether each new document may have window.external, defines the
// object for those that may, relays their calls synchronously and runs the UI process's scripts
// in the page. It decides nothing itself.
//
// Script values cross as UTF-16 through the JavaScriptCore C API, so no text is re-encoded.
#include <JavaScriptCore/JavaScript.h>
#include <glib-unix.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "platform/automation_error.h"
#include "platform/page_channel.h"
#include "platform/wire.h"

namespace orv {
namespace {

class JsString {
 public:
  explicit JsString(JSStringRef s) : s_(s) {}
  explicit JsString(const char* utf8) : s_(JSStringCreateWithUTF8CString(utf8)) {}
  explicit JsString(std::u16string_view text)
      : s_(JSStringCreateWithCharacters(reinterpret_cast<const JSChar*>(text.data()),
                                        text.size())) {}
  ~JsString() {
    if (s_ != nullptr) JSStringRelease(s_);
  }
  JsString(const JsString&) = delete;
  JsString& operator=(const JsString&) = delete;
  JSStringRef get() const { return s_; }
  std::u16string Text() const {
    if (s_ == nullptr) return {};
    return std::u16string(reinterpret_cast<const char16_t*>(JSStringGetCharactersPtr(s_)),
                          JSStringGetLength(s_));
  }

 private:
  JSStringRef s_;
};

// String(value) as script shows it; empty when converting throws.
std::u16string ToText(JSContextRef ctx, JSValueRef value) {
  JSValueRef exception = nullptr;
  JsString s(JSValueToStringCopy(ctx, value, &exception));
  return exception != nullptr ? std::u16string() : s.Text();
}

Variant ToVariant(JSContextRef ctx, JSValueRef value) {
  switch (JSValueGetType(ctx, value)) {
    case kJSTypeUndefined:
      return Variant();
    case kJSTypeNull:
      return Variant::Null();
    case kJSTypeBoolean:
      return Variant(JSValueToBoolean(ctx, value));
    case kJSTypeNumber: {
      double d = JSValueToNumber(ctx, value, nullptr);
      // Whole numbers that fit arrive as 32-bit integers, as the page's integers always have.
      bool negative_zero = d == 0 && std::signbit(d);
      if (d >= -2147483648.0 && d <= 2147483647.0 && std::trunc(d) == d && !negative_zero) {
        return Variant(static_cast<int32_t>(d));
      }
      return Variant(d);
    }
    case kJSTypeString:
      return Variant(ToText(ctx, value));
    default:
      return Variant(ObjectRef{ToText(ctx, value)});
  }
}

JSValueRef FromVariant(JSContextRef ctx, const Variant& v) {
  switch (v.type()) {
    case Variant::Type::kEmpty:
      return JSValueMakeUndefined(ctx);
    case Variant::Type::kNull:
      return JSValueMakeNull(ctx);
    case Variant::Type::kBool:
      return JSValueMakeBoolean(ctx, v.AsBool());
    case Variant::Type::kInt32:
      return JSValueMakeNumber(ctx, v.AsInt32());
    case Variant::Type::kDouble:
      return JSValueMakeNumber(ctx, v.AsDouble());
    case Variant::Type::kCurrency:
      return JSValueMakeNumber(ctx, static_cast<double>(v.AsCurrency().units) / 10000.0);
    case Variant::Type::kString: {
      JsString s(v.AsString());
      return JSValueMakeString(ctx, s.get());
    }
    case Variant::Type::kObject: {
      JsString s(v.AsObject().text);
      return JSValueMakeString(ctx, s.get());
    }
  }
  return JSValueMakeUndefined(ctx);
}

JSValueRef MakeError(JSContextRef ctx, std::u16string_view message, int32_t number) {
  JsString text(message);
  JSValueRef arg = JSValueMakeString(ctx, text.get());
  JSObjectRef error = JSObjectMakeError(ctx, 1, &arg, nullptr);
  JsString name("number");
  JSObjectSetProperty(ctx, error, name.get(), JSValueMakeNumber(ctx, number),
                      kJSPropertyAttributeNone, nullptr);
  return error;
}

// Builds the external object around the native call function: names are found without regard
// to case, unknown names read as undefined, and the object cannot be changed. Built before any
// page script runs, from functions captured at that moment.
constexpr const char* kInstallScript = R"JS(
(function (call, names) {
  'use strict';
  const lower = Function.prototype.call.bind(String.prototype.toLowerCase);
  const table = Object.create(null);
  for (let i = 0; i < names.length; i++) {
    const id = 201 + i;
    const method = function () { return call(id, arguments); };
    table[names[i]] = method;
    table[lower(names[i])] = method;
  }
  const find = (k) => (typeof k === 'string' ? (table[k] || table[lower(k)]) : undefined);
  const external = new Proxy(Object.create(null), {
    get: (t, k) => find(k),
    has: (t, k) => find(k) !== undefined,
    set: () => false,
    defineProperty: () => false,
    deleteProperty: () => false,
    setPrototypeOf: () => false,
  });
  Object.defineProperty(window, 'external',
                        { value: external, writable: false, configurable: false, enumerable: true });
})
)JS";

struct Extension {
  WebKitWebExtension* extension = nullptr;
  PollWaiter waiter;
  std::unique_ptr<PageChannel> channel;
  JSClassRef call_class = nullptr;
};

Extension* g_ext = nullptr;  // one per web process: WebKit loads the extension once

// The native end of every method: (dispid, arguments) -> result, or a thrown Error.
JSValueRef CallNative(JSContextRef ctx, JSObjectRef function, JSObjectRef, size_t argc,
                      const JSValueRef argv[], JSValueRef* exception) {
  auto* page_id = static_cast<uint64_t*>(JSObjectGetPrivate(function));
  if (g_ext == nullptr || g_ext->channel == nullptr || page_id == nullptr || argc < 2) {
    *exception = MakeError(ctx, u"The shell is not reachable.", kUnexpected);
    return nullptr;
  }
  wire::Message call{.kind = wire::Kind::kCall, .page_id = *page_id};
  call.dispid = static_cast<int32_t>(JSValueToNumber(ctx, argv[0], nullptr));
  JSObjectRef args = JSValueToObject(ctx, argv[1], nullptr);
  if (args != nullptr) {
    JsString length_name("length");
    double n = JSValueToNumber(ctx, JSObjectGetProperty(ctx, args, length_name.get(), nullptr),
                               nullptr);
    if (n > 0 && n < 64) {
      call.args.reserve(static_cast<size_t>(n));
      for (unsigned i = 0; i < static_cast<unsigned>(n); ++i) {
        call.args.push_back(ToVariant(ctx, JSObjectGetPropertyAtIndex(ctx, args, i, nullptr)));
      }
    }
  }
  std::optional<wire::Message> reply = g_ext->channel->Request(std::move(call));
  if (!reply || reply->kind != wire::Kind::kCallReply) {
    *exception = MakeError(ctx, u"The shell is not reachable.", kUnexpected);
    return nullptr;
  }
  if (!reply->ok) {
    *exception = MakeError(ctx, reply->error.description, reply->error.status);
    return nullptr;
  }
  return FromVariant(ctx, reply->result);
}

void FinalizeCall(JSObjectRef object) { delete static_cast<uint64_t*>(JSObjectGetPrivate(object)); }

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
// The main world's context of a frame, where page script and window.external live.
JSGlobalContextRef FrameContext(WebKitFrame* frame) {
  return webkit_frame_get_javascript_global_context(frame);
}
WebKitFrame* MainFrame(WebKitWebPage* page) { return webkit_web_page_get_main_frame(page); }
#pragma GCC diagnostic pop

void Install(JSGlobalContextRef ctx, uint64_t page_id, const std::vector<std::u16string>& names) {
  JSObjectRef call = JSObjectMake(ctx, g_ext->call_class, new uint64_t(page_id));
  std::vector<JSValueRef> name_values;
  name_values.reserve(names.size());
  for (const auto& n : names) {
    JsString s(n);
    name_values.push_back(JSValueMakeString(ctx, s.get()));
  }
  JSObjectRef name_array = JSObjectMakeArray(ctx, name_values.size(), name_values.data(), nullptr);
  JsString script(kInstallScript);
  JSValueRef exception = nullptr;
  JSValueRef installer = JSEvaluateScript(ctx, script.get(), nullptr, nullptr, 1, &exception);
  if (exception != nullptr || installer == nullptr || !JSValueIsObject(ctx, installer)) return;
  JSValueRef args[] = {call, name_array};
  JSObjectCallAsFunction(ctx, JSValueToObject(ctx, installer, nullptr), nullptr, 2, args,
                         &exception);
}

// A new document in a frame: ask the UI process whether it may have window.external.
void OnWindowObjectCleared(WebKitScriptWorld*, WebKitWebPage* page, WebKitFrame* frame,
                           gpointer) {
  if (g_ext->channel == nullptr || !g_ext->channel->connected()) return;
  wire::Message trust{.kind = wire::Kind::kTrust, .page_id = webkit_web_page_get_id(page)};
  trust.ok = webkit_frame_is_main_frame(frame);
  const char* uri = webkit_frame_get_uri(frame);
  std::string u = uri != nullptr ? uri : "";
  trust.text.assign(u.begin(), u.end());  // URLs from the engine are ASCII
  std::optional<wire::Message> reply = g_ext->channel->Request(std::move(trust));
  if (!reply || reply->kind != wire::Kind::kTrustReply || !reply->ok) return;
  Install(FrameContext(frame), webkit_web_page_get_id(page), reply->names);
}

// The UI process asks to run script in a page's main frame.
void OnRequest(PageChannel& channel, wire::Message request) {
  wire::Message reply{.kind = wire::Kind::kScriptReply};
  if (request.kind != wire::Kind::kScript) {
    channel.Close();  // the UI process sends nothing else
    return;
  }
  WebKitWebPage* page = webkit_web_extension_get_page(g_ext->extension, request.page_id);
  WebKitFrame* frame = page != nullptr ? MainFrame(page) : nullptr;
  if (frame == nullptr) {
    reply.text = u"There is no page.";
    channel.Reply(request, std::move(reply));
    return;
  }
  JSGlobalContextRef ctx = FrameContext(frame);
  JsString script(request.text);
  JSValueRef exception = nullptr;
  JSEvaluateScript(ctx, script.get(), nullptr, nullptr, 1, &exception);
  reply.ok = exception == nullptr;
  if (exception != nullptr) reply.text = ToText(ctx, exception);
  channel.Reply(request, std::move(reply));
}

gboolean OnSocketReady(gint, GIOCondition, gpointer) {
  g_ext->channel->OnReadable();
  return g_ext->channel->connected() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

int Connect(const char* path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (std::strlen(path) >= sizeof addr.sun_path) return -1;
  std::strcpy(addr.sun_path, path);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace
}  // namespace orv

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(
    WebKitWebExtension* extension, GVariant* data) {
  using namespace orv;
  if (data == nullptr || !g_variant_is_of_type(data, G_VARIANT_TYPE_STRING)) return;
  int fd = Connect(g_variant_get_string(data, nullptr));
  if (fd < 0) return;  // no bridge: no page gets window.external
  g_ext = new Extension();
  g_ext->extension = extension;
  g_ext->channel = std::make_unique<PageChannel>(fd, g_ext->waiter, OnRequest);
  JSClassDefinition def = kJSClassDefinitionEmpty;
  def.className = "OrvCall";
  def.callAsFunction = CallNative;
  def.finalize = FinalizeCall;
  g_ext->call_class = JSClassCreate(&def);
  g_unix_fd_add(fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), OnSocketReady,
                nullptr);
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(OnWindowObjectCleared), nullptr);
}
