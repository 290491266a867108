// The system clipboard, for text.
#pragma once

#include <string_view>

namespace orv {

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // Replaces the clipboard's whole content with the text. The program keeps offering it to
  // other programs until the clipboard changes again (and, where a clipboard manager runs,
  // hands it over when the program ends).
  virtual void SetText(std::u16string_view text) = 0;
  // Waits, at most `max_milliseconds` and with the program's events going on, until another
  // program has fetched the text last set. Whether it has.
  virtual bool WaitUntilFetched(int max_milliseconds) = 0;
};

}  // namespace orv
