// The shell's own texts (menus, the start-failure box, notes in the window) in the user's
// language. The texts are written in English in the code; the catalogues in po/ give each
// language's text. Texts the page sees (call results, error descriptions) are not shell texts.
#pragma once

#include <initializer_list>
#include <string>

namespace orv {

// `english` in the language of the user's locale (LC_MESSAGES, LANGUAGE), UTF-8; `english`
// itself where no catalogue has it. Safe from any thread.
std::string Tr(const char* english);

// `pattern` with "%1", "%2", ... replaced by the values in one pass (a value's own "%1" stays as
// it is; a translation may put them in another order). A translated pattern is never a printf
// format.
std::string FillIn(const std::string& pattern, std::initializer_list<std::string> values);

}  // namespace orv
