#include "services/text_files.h"

#include <exception>
#include <string>

#include "platform/codepage.h"
#include "platform/file_system.h"
#include "shared/utf16.h"
#include "services/paths.h"
#include "services/scramble.h"

namespace orv {

namespace {
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
}  // namespace

Variant WriteTextFile(const Folders& folders, std::u16string_view file_name,
                      std::u16string_view text, bool scrambled) {
  try {
    std::u16string path = ExpandPath(folders, file_name);
    std::string bytes;
    if (scrambled) {
      // The one unit that scrambles to NUL would end the text on reading, and what follows it
      // would come back still scrambled: such a text cannot be stored, and the write says so.
      const char16_t to_nul = static_cast<char16_t>(0x10000 - kScrambleOffset);
      std::u16string_view before_nul = text.substr(0, text.find(u'\0'));
      if (before_nul.find(to_nul) != std::u16string_view::npos) return Variant(false);
      bytes = kUtf8Bom;
      bytes += Utf16ToUtf8(ScrambleText(text));
    } else {
      bytes = EncodeSystemCodepage(text);
    }
    return Variant(WriteWholeFileAtomic(path, bytes));
  } catch (const std::exception&) {
    return Variant(false);
  }
}

Variant ReadTextFile(const Folders& folders, std::u16string_view file_name, bool scrambled) {
  try {
    std::u16string path = ExpandPath(folders, file_name);
    auto bytes = ReadWholeFile(path);
    if (!bytes) return Variant(std::u16string());
    if (scrambled) {
      // The first three bytes are the byte-order mark; they are skipped unread.
      if (bytes->size() <= kUtf8Bom.size()) return Variant(std::u16string());
      return Variant(UnscrambleText(Utf8ToUtf16(std::string_view(*bytes).substr(kUtf8Bom.size()))));
    }
    return Variant(DecodeSystemCodepage(*bytes));
  } catch (const std::exception&) {
    return Variant(std::u16string());
  }
}

}  // namespace orv
