// Calls into the page: script texts of a page function's name and one argument.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/page_host.h"

namespace orv {

// A JavaScript string literal in double quotes that reads back as exactly the text: backslash,
// quotes, control characters, line and paragraph separators and "</script" are escaped, so a
// file name with quotes or line breaks can neither break nor extend the script.
std::u16string JsStringLiteral(std::u16string_view text);

// Whether a page function's name is script identifiers joined by dots ("onEnd",
// "app.download.progress"): a name, never script. Letters beyond ASCII count as identifier
// characters; spaces, line breaks and punctuation other than "_", "$" and the dots do not.
bool IsPageFunctionName(std::u16string_view name);

// Fails with an error for the page unless the name is empty or a page function's name.
void CheckPageFunctionName(std::u16string_view name);

// name + "(" + the text as a string literal + ")". The name is the page's own; one that is not
// a page function's name (CheckPageFunctionName) fails with an error and runs nothing. An
// empty name gives only the parenthesised argument, which the page evaluates without effect.
std::u16string ScriptCall(std::u16string_view function, std::u16string_view text);
// name + "(" + the number in decimal + ")".
std::u16string ScriptCall(std::u16string_view function, int64_t number);

// Runs the script in the page's main frame, in the document that made the call it answers
// (never a later one). Errors (that document gone, a script error, a name that is no
// function) reach the caller as AutomationError.
// The script of a call into the page whose exception is the page's to see: thrown on to the
// caller (the shell), and reported as the page's own uncaught error first (window.onerror, the
// console), since no script of the page can catch it.
std::u16string ReportedScript(std::u16string_view call);

// A script that fails unless `function` (a page function's name, checked) names a function of
// the page.
std::u16string FunctionCheckScript(std::u16string_view function);

inline void ExecPageScript(PageHost& browser, PageDocument document, std::u16string_view script) {
  browser.RunScriptIn(document, script);
}

}  // namespace orv
