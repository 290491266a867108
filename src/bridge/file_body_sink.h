// The one way a downloaded body reaches its file: streamed into a temporary file beside the
// target (AtomicFileWriter), raw or as Base64 in lines, which takes the target's name only once
// the whole body is in it. A download that fails leaves no file behind.
#pragma once

#include <string>
#include <string_view>

#include "bridge/base64_file.h"
#include "platform/file_system.h"
#include "platform/http_transfer.h"

namespace orv {

class FileBodySink final : public BodySink {
 public:
  explicit FileBodySink(std::u16string_view path, bool base64 = false);

  // False when the temporary file could not be made. Such a sink takes the body in and drops
  // it, and its Commit fails, as a failed write of a received body would.
  bool opened() const { return opened_; }
  // A write that fails midway (a full disk) stops the transfer at once.
  bool Write(std::string_view bytes) override;
  // Ends the Base64 text and puts the file in place; true when the whole file is there.
  bool Commit();

 private:
  AtomicFileWriter writer_;
  bool opened_;
  bool base64_;
  Base64LineEncoder encoder_;
  std::string text_;
};

}  // namespace orv
