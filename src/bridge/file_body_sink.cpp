/*
 * Streams body pieces into an atomic file writer, through the Base64 encoder when asked.
 */
#include "bridge/file_body_sink.h"

namespace orv {

FileBodySink::FileBodySink(std::u16string_view path, bool base64)
    : writer_(path), opened_(writer_.ok()), base64_(base64) {}

bool FileBodySink::Write(std::string_view bytes) {
  if (!opened_) return true;
  if (!base64_) return writer_.Write(bytes);
  // The encoder appends, so the previous piece's text must go first.
  text_.clear();
  encoder_.Feed(bytes, text_);
  return writer_.Write(text_);
}

bool FileBodySink::Commit() {
  if (base64_) {
    text_.clear();
    encoder_.Finish(text_);
    writer_.Write(text_);
  }
  return writer_.Commit();
}

}  // namespace orv
