// The web extension: loaded by WebKit into each web process of the main view's web context. It
// connects to the UI process's private socket, proves with the key the UI process gave it that
// it is one of the UI's own web processes, asks for each new document whether it may have
// window.external (sending the document's security origin and its ancestors' origins, read in
// a script world of its own where page script cannot reach), defines the object for those that
// may, relays their calls synchronously and runs the UI process's scripts in the page. It
// decides nothing itself. No document relaxes its origin with document.domain, trusted ones
// included: a foreign document that relaxes its own can then never become same-origin with one
// that has the object, since both sides must relax for that.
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
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "shared/automation_error.h"
#include "shared/page_channel.h"
#include "shared/wire.h"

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

// String(value) as script shows it; empty when converting throws (the exception, when asked
// for, then holds what was thrown).
std::u16string ToText(JSContextRef ctx, JSValueRef value, JSValueRef* thrown = nullptr) {
  JSValueRef exception = nullptr;
  JsString s(JSValueToStringCopy(ctx, value, &exception));
  if (thrown != nullptr) *thrown = exception;
  return exception != nullptr ? std::u16string() : s.Text();
}

// A page value as the shell receives it. An object crosses as its text; one whose conversion
// throws (a toString that throws, a Symbol) fails the call with what was thrown.
Variant ToVariant(JSContextRef ctx, JSValueRef value, JSValueRef* thrown) {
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
      return Variant(ObjectRef{ToText(ctx, value, thrown)});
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
  // The object reads as text for logging: String(external), `${external}`, '' + external.
  const asText = () => '[object External]';
  const toPrimitive = Symbol.toPrimitive;
  const toStringTag = Symbol.toStringTag;
  const external = new Proxy(Object.create(null), {
    get: (t, k) => (k === toPrimitive ? asText : k === toStringTag ? 'External' : find(k)),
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

// Reads the document's origin and its ancestors' origins (parent first, top last), one a line.
// Run in the extension's own script world: page script cannot have changed what it reads.
constexpr const char* kOriginsScript = R"JS(
(function () {
  var all = [String(self.origin)], up = location.ancestorOrigins;
  for (var i = 0; up && i < up.length; i++) all.push(String(up[i]));
  return all.join('\n');
})()
)JS";

// For a document without window.external, in the extension's own world: a link of its own with a
// download attribute does nothing (the engine would save a file the document made).
constexpr const char* kNoDownloadLinksScript = R"JS(
addEventListener('click', function (e) {
  for (var n = e.target; n; n = n.parentNode) {
    if (n.localName === 'a' || n.localName === 'area') {
      if (n.hasAttribute('download')) e.preventDefault();
      return;
    }
  }
}, true);
)JS";

// For every document: document.domain can no longer be set in this realm, before any of its own
// script runs. Realms that run no script are never set up by the engine, so a foreign document
// may still find an unlocked setter there; it can relax only its own origin, which reaches no
// trusted document because none of them can relax theirs.
constexpr const char* kLockDomainScript = R"JS(
(function () {
  'use strict';
  var protos = [Document.prototype];
  if (typeof HTMLDocument === 'function') protos.push(HTMLDocument.prototype);
  protos.forEach(function (proto) {
    var d = Object.getOwnPropertyDescriptor(proto, 'domain');
    if (!d || !d.set) return;
    var refuse = function (value) {
      throw new DOMException('This document may not change its origin.', 'SecurityError');
    };
    Object.defineProperty(proto, 'domain',
                          { get: d.get, set: refuse, enumerable: d.enumerable, configurable: false });
  });
})()
)JS";

// How this process waits for the UI process's answer to one of its requests. Normally in poll
// on the socket: the page's script is blocked in its call anyway. A call the UI process says
// keeps the page alive (a progress download) waits by turning this process's own event loop
// instead, so the page's timers, animation frames, painting and input go on inside the call.
class PageWaiter final : public PageChannel::Waiter {
 public:
  void WaitOnce(PageChannel& channel) override {
    if (!waits.empty() && waits.back()) {
      g_main_context_iteration(nullptr, TRUE);
    } else {
      channel.PollOnce();
    }
  }
  // One entry per request waiting, innermost last: whether it keeps the page alive.
  std::vector<bool> waits;
};

struct Extension {
  WebKitWebExtension* extension = nullptr;
  std::string socket_path;
  std::string key;  // shown to the UI process on every connection
  PageWaiter waiter;
  std::unique_ptr<PageChannel> channel;
  // Channels that lost their connection while a call on them was still on the stack.
  std::vector<std::unique_ptr<PageChannel>> retired;
  JSClassRef call_class = nullptr;
  WebKitScriptWorld* own_world = nullptr;  // where the origins are read
  // A number for each new document, and per page the number of its top frame's document: the
  // UI process's scripts name the document they are for and run only there.
  uint64_t last_document = 0;
  std::map<uint64_t, uint64_t> top_documents;
};

// What a method of window.external calls for: its page and frame.
struct CallTarget {
  uint64_t page_id;
  uint64_t frame_id;
};

Extension* g_ext = nullptr;  // one per web process: WebKit loads the extension once

// Sends a request to the UI process and waits for its answer.
std::optional<wire::Message> Ask(wire::Message request) {
  g_ext->waiter.waits.push_back(false);
  std::optional<wire::Message> reply = g_ext->channel->Request(std::move(request));
  g_ext->waiter.waits.pop_back();
  return reply;
}

// The native end of every method: (dispid, arguments) -> result, or a thrown Error.
JSValueRef CallNative(JSContextRef ctx, JSObjectRef function, JSObjectRef, size_t argc,
                      const JSValueRef argv[], JSValueRef* exception) {
  auto* target = static_cast<CallTarget*>(JSObjectGetPrivate(function));
  if (g_ext == nullptr || g_ext->channel == nullptr || target == nullptr || argc < 2) {
    *exception = MakeError(ctx, u"The shell is not reachable.", kUnexpected);
    return nullptr;
  }
  wire::Call call{.page_id = target->page_id,
                  .frame_id = target->frame_id,
                  .dispid = static_cast<int32_t>(JSValueToNumber(ctx, argv[0], nullptr)),
                  .args = {}};
  JSObjectRef args = JSValueToObject(ctx, argv[1], nullptr);
  if (args != nullptr) {
    JsString length_name("length");
    double n =
        JSValueToNumber(ctx, JSObjectGetProperty(ctx, args, length_name.get(), nullptr), nullptr);
    if (n > 0 && n < 64) {
      call.args.reserve(static_cast<size_t>(n));
      for (unsigned i = 0; i < static_cast<unsigned>(n); ++i) {
        JSValueRef thrown = nullptr;
        call.args.push_back(
            ToVariant(ctx, JSObjectGetPropertyAtIndex(ctx, args, i, nullptr), &thrown));
        if (thrown != nullptr) {
          *exception = thrown;
          return nullptr;
        }
      }
    }
  }
  wire::Message request = wire::Make(std::move(call));
  if (!wire::Fits(request)) {
    *exception = MakeError(ctx, u"The arguments are too large to pass to the shell.", kOutOfMemory);
    return nullptr;
  }
  std::optional<wire::Message> reply = Ask(std::move(request));
  const auto* answer = reply ? reply->As<wire::CallReply>() : nullptr;
  if (answer == nullptr) {
    *exception = MakeError(ctx, u"The shell is not reachable.", kUnexpected);
    return nullptr;
  }
  if (const auto& error = answer->outcome.error) {
    *exception = MakeError(ctx, error->description, error->status);
    return nullptr;
  }
  return FromVariant(ctx, answer->outcome.result);
}

void FinalizeCall(JSObjectRef object) {
  delete static_cast<CallTarget*>(JSObjectGetPrivate(object));
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
// The main world's context of a frame, where page script and window.external live.
JSGlobalContextRef FrameContext(WebKitFrame* frame) {
  return webkit_frame_get_javascript_global_context(frame);
}
JSGlobalContextRef OwnWorldContext(WebKitFrame* frame) {
  return webkit_frame_get_javascript_context_for_script_world(frame, g_ext->own_world);
}
WebKitFrame* MainFrame(WebKitWebPage* page) {
  return webkit_web_page_get_main_frame(page);
}
#pragma GCC diagnostic pop

void Install(JSGlobalContextRef ctx, CallTarget target, const std::vector<std::u16string>& names) {
  JSObjectRef call = JSObjectMake(ctx, g_ext->call_class, new CallTarget(target));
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

void RunQuietly(JSGlobalContextRef ctx, const char* text) {
  JsString script(text);
  JSValueRef exception = nullptr;
  JSEvaluateScript(ctx, script.get(), nullptr, nullptr, 1, &exception);
}

// The document's origin, then its ancestors' origins; empty when they cannot be read.
std::vector<std::u16string> Origins(WebKitFrame* frame) {
  std::vector<std::u16string> origins;
  JSGlobalContextRef ctx = OwnWorldContext(frame);
  if (ctx == nullptr) return origins;
  JsString script(kOriginsScript);
  JSValueRef exception = nullptr;
  JSValueRef value = JSEvaluateScript(ctx, script.get(), nullptr, nullptr, 1, &exception);
  if (exception != nullptr || value == nullptr || !JSValueIsString(ctx, value)) return origins;
  std::u16string all = ToText(ctx, value);
  size_t at = 0;
  for (;;) {
    size_t end = all.find(u'\n', at);
    origins.push_back(all.substr(at, end == std::u16string::npos ? end : end - at));
    if (end == std::u16string::npos) break;
    at = end + 1;
  }
  return origins;
}

bool Reconnect();

// A new document in a frame: ask the UI process whether it may have window.external.
void OnWindowObjectCleared(WebKitScriptWorld*, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  // A bridge that was lost is made again for the new document (the UI process reloads the
  // page when it loses the bridge of a web process that still runs).
  uint64_t document = ++g_ext->last_document;
  bool top = webkit_frame_is_main_frame(frame);
  if (top) g_ext->top_documents[webkit_web_page_get_id(page)] = document;
  RunQuietly(FrameContext(frame), kLockDomainScript);
  bool connected = g_ext->channel != nullptr && g_ext->channel->connected();
  if (!connected && !g_ext->socket_path.empty()) connected = Reconnect();
  if (connected) {
    std::optional<wire::Message> reply =
        Ask(wire::Make(wire::Trust{.page_id = webkit_web_page_get_id(page),
                                   .frame_id = webkit_frame_get_id(frame),
                                   .document_id = document,
                                   .main_frame = top,
                                   .origins = Origins(frame)}));
    const auto* answer = reply ? reply->As<wire::TrustReply>() : nullptr;
    if (answer != nullptr && answer->trusted) {
      Install(FrameContext(frame), {webkit_web_page_get_id(page), webkit_frame_get_id(frame)},
              answer->methods);
      return;
    }
  }
  RunQuietly(OwnWorldContext(frame), kNoDownloadLinksScript);
}

// The UI process asks to run script in a page's main frame.
void OnRequest(PageChannel& channel, wire::Message request) {
  if (request.As<wire::KeepAlive>() != nullptr) {
    // The call this process waits for innermost is the one the UI process is serving.
    if (!g_ext->waiter.waits.empty()) g_ext->waiter.waits.back() = true;
    channel.Reply(request, wire::Make(wire::KeepAliveReply{.alive = true}));
    return;
  }
  const auto* asked = request.As<wire::Script>();
  if (asked == nullptr) {
    channel.Close();  // the UI process sends nothing else
    return;
  }
  wire::ScriptReply reply;
  WebKitWebPage* page = webkit_web_extension_get_page(g_ext->extension, asked->page_id);
  WebKitFrame* frame = page != nullptr ? MainFrame(page) : nullptr;
  if (frame == nullptr) {
    reply.text = u"There is no page.";
    channel.Reply(request, wire::Make(std::move(reply)));
    return;
  }
  // Only the document the script is meant for runs it, never one that replaced it.
  auto shown = g_ext->top_documents.find(asked->page_id);
  if (shown == g_ext->top_documents.end() || shown->second != asked->document_id) {
    reply.text = u"The page that asked is no longer shown.";
    channel.Reply(request, wire::Make(std::move(reply)));
    return;
  }
  // The shell's own questions run in the extension's world, the page's callbacks in the page's.
  JSGlobalContextRef ctx = asked->own_world ? OwnWorldContext(frame) : FrameContext(frame);
  JsString script(asked->script);
  JSValueRef exception = nullptr;
  JSValueRef value = JSEvaluateScript(ctx, script.get(), nullptr, nullptr, 1, &exception);
  reply.ran = exception == nullptr;
  if (exception != nullptr) {
    reply.text = ToText(ctx, exception);
  } else if (asked->own_world && value != nullptr) {
    reply.text = ToText(ctx, value);
  }
  channel.Reply(request, wire::Make(std::move(reply)));
}

gboolean OnSocketReady(gint, GIOCondition, gpointer data) {
  auto* channel = static_cast<PageChannel*>(data);
  // Each watch ends with its own channel (a replaced one, or one whose connection is gone).
  if (channel != g_ext->channel.get() || !channel->connected()) return G_SOURCE_REMOVE;
  channel->OnReadable();
  return channel->connected() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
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

// Connects to the UI process and shows it this process's key. False when there is no bridge.
bool Reconnect() {
  int fd = Connect(g_ext->socket_path.c_str());
  if (fd < 0) return false;
  if (g_ext->channel != nullptr) {
    std::erase_if(g_ext->retired, [](const auto& c) { return !c->busy(); });
    if (g_ext->channel->busy()) g_ext->retired.push_back(std::move(g_ext->channel));
  }
  g_ext->channel = std::make_unique<PageChannel>(fd, g_ext->waiter, OnRequest);
  // The key is ASCII.
  wire::Hello hello{.key = std::u16string(g_ext->key.begin(), g_ext->key.end())};
  std::optional<wire::Message> welcome = Ask(wire::Make(std::move(hello)));
  const auto* accepted = welcome ? welcome->As<wire::HelloReply>() : nullptr;
  if (accepted == nullptr || !accepted->accepted) {
    g_ext->channel.reset();
    return false;
  }
  // The watch may run again inside its own dispatch: a script the UI process runs in the page
  // may start a call that keeps the page alive, whose wait turns this loop.
  GSource* source =
      g_unix_fd_source_new(fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR));
  g_source_set_can_recurse(source, TRUE);
  g_source_set_callback(source,
                        reinterpret_cast<GSourceFunc>(reinterpret_cast<void (*)()>(OnSocketReady)),
                        g_ext->channel.get(), nullptr);
  g_source_attach(source, nullptr);
  g_source_unref(source);
  return true;
}

}  // namespace
}  // namespace orv

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(
    WebKitWebExtension* extension, GVariant* data) {
  using namespace orv;
  g_ext = new Extension();
  g_ext->extension = extension;
  g_ext->own_world = webkit_script_world_new();
  JSClassDefinition def = kJSClassDefinitionEmpty;
  def.className = "OrvCall";
  def.callAsFunction = CallNative;
  def.finalize = FinalizeCall;
  g_ext->call_class = JSClassCreate(&def);
  // Every document is asked about (or, without a bridge, locked) before its own script runs.
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(OnWindowObjectCleared), nullptr);

  // (socket path, key): the UI process gives each of its web processes a key of its own.
  if (data == nullptr || !g_variant_is_of_type(data, G_VARIANT_TYPE("(ss)"))) return;
  const char* path = nullptr;
  const char* key = nullptr;
  g_variant_get(data, "(&s&s)", &path, &key);
  g_ext->socket_path = path;
  g_ext->key = key;
  Reconnect();  // without a bridge no page gets window.external
}
