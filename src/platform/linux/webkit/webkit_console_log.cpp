#include "platform/linux/webkit/webkit_console_log.h"

#include <string>

#include "platform/log.h"

namespace orv {

namespace {

constexpr const char kHandler[] = "orvdeskConsole";

// The longest line the log takes from the page; the rest is cut.
constexpr size_t kMaxLine = 8000;

// Wraps the console's methods (the page's own output goes on as before) and listens for
// uncaught errors. Texts as written, errors with their stack, everything else as JSON, or as
// String(value) where JSON has nothing (undefined, functions, cycles).
constexpr const char kRelay[] = R"js((function () {
  var handlers = window.webkit && window.webkit.messageHandlers;
  var sink = handlers && handlers.orvdeskConsole;
  if (!sink) return;
  function text(v) {
    if (typeof v === 'string') return v;
    if (v instanceof Error) return String(v.stack ? v + '\n' + v.stack : v);
    try {
      var json = JSON.stringify(v);
      return json === undefined ? String(v) : json;
    } catch (e) {
      return String(v);
    }
  }
  function post(level, values) {
    try {
      sink.postMessage(level + ': ' + Array.prototype.map.call(values, text).join(' '));
    } catch (e) {}
  }
  ['log', 'info', 'warn', 'error', 'debug'].forEach(function (level) {
    var original = console[level];
    console[level] = function () {
      post(level, arguments);
      return original.apply(this, arguments);
    };
  });
  addEventListener('error', function (e) {
    post('uncaught', [e.error !== undefined ? e.error : e.message]);
  });
})();)js";

void OnMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) return;
  char* text = jsc_value_to_string(value);
  std::string line = text != nullptr ? text : "";
  g_free(text);
  if (line.size() > kMaxLine) line = line.substr(0, kMaxLine) + " ...";
  Log(LogLevel::kInfo, "page console " + line);
}

}  // namespace

void SendConsoleToLog(WebKitUserContentManager* content) {
  if (!webkit_user_content_manager_register_script_message_handler(content, kHandler)) return;
  g_signal_connect(content, (std::string("script-message-received::") + kHandler).c_str(),
                   G_CALLBACK(OnMessage), nullptr);
  WebKitUserScript* script =
      webkit_user_script_new(kRelay, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

}  // namespace orv
