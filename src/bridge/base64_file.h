// Base64 text of a file's bytes, produced piece by piece so a file of any size can be encoded
// while it is read.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orv {

// Standard Base64 (alphabet with '+' and '/', '=' padding) broken into lines of 76 characters,
// each followed by "\r\n". The count runs over the whole output, whatever the sizes of the
// pieces fed, so the text ends with "\r\n" exactly when its character count without the line
// breaks is a non-zero multiple of 76. No input gives no output.
class Base64LineEncoder {
 public:
  // Appends the text of every complete group of 3 bytes seen so far; the 1 or 2 bytes left
  // over wait for the next Feed or for Finish.
  void Feed(std::string_view bytes, std::string& out);
  // Appends the text of the bytes left over (with padding) and makes the encoder ready for a
  // new input.
  void Finish(std::string& out);

 private:
  unsigned char pending_[2] = {0, 0};
  size_t pending_size_ = 0;
  size_t column_ = 0;  // characters on the current output line; always a multiple of 4
};

// The whole text for `all` in one go.
std::string Base64Lines(std::string_view all);

}  // namespace orv
