#include "bridge/background_loader.h"

#include <exception>

#include "bridge/page_script.h"
#include "shared/utf16.h"
#include "services/text_files.h"

namespace orv {

Variant BackgroundLoader::OrvLoaderExternal(const std::u16string& Url,
                                            const std::u16string& Callback) {
  CheckPageFunctionName(Callback);  // a name, never script: checked before anything loads
  main_page_.LoadHidden(Utf16ToUtf8(Url),
                        [this](std::optional<std::u16string> body) { Web2DocumentComplete(body); });
  Web2Callback = Callback;
  web2_document_ = main_page_.CallingDocument();
  return Variant(true);
}

void BackgroundLoader::Web2DocumentComplete(const std::optional<std::u16string>& body) {
  if (!body) return;
  // A failed write does not stop the callback: the page then reads an older body, or none.
  WriteTextFile(folders_, kLoaderFileName, *body, /*scrambled=*/false);
  try {
    ExecPageScript(main_page_, web2_document_, ScriptCall(Web2Callback, kLoaderFileName));
  } catch (const std::exception&) {
    // Not reported: the page asked for nothing to be returned.
  }
}

}  // namespace orv
