// Test doubles of the facilities the page's service calls use: HTTP, file dialogs, program
// start. Each records what it was asked and answers as the test sets it up.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/file_dialogs.h"
#include "platform/http_transfer.h"
#include "platform/program_start.h"

namespace orv::test {

// Hands `body` to the sink (all of it, or the first `delivered` bytes) and ends with `result`.
class FakeHttpTransfer final : public HttpTransfer {
 public:
  std::string body;
  std::optional<size_t> delivered;
  TransferResult result = TransferResult::kComplete;

  std::vector<std::string> urls;
  HttpGetOptions last_options;

  TransferResult Get(std::string_view url, const HttpGetOptions& options, BodySink& sink,
                     TransferListener*) override {
    urls.emplace_back(url);
    last_options = options;
    const std::string_view bytes =
        std::string_view(body).substr(0, delivered.value_or(body.size()));
    // Two pieces, as a real transfer brings a body in several.
    const size_t half = bytes.size() / 2;
    if (!sink.Write(bytes.substr(0, half)) || !sink.Write(bytes.substr(half))) {
      return TransferResult::kStopped;
    }
    return result;
  }
};

// Answers with `answer` (nothing: cancelled), or throws when `fails` is set.
class FakeFileDialogs final : public FileDialogs {
 public:
  std::optional<std::vector<std::u16string>> answer;
  bool fails = false;
  std::vector<FileDialogRequest> requests;

  std::optional<std::vector<std::u16string>> Show(const FileDialogRequest& request) override {
    requests.push_back(request);
    if (fails) throw std::runtime_error("no dialog");
    return answer;
  }
};

class FakeProgramStart final : public ProgramStart {
 public:
  int32_t code = kShellOk;
  std::vector<ShellExecuteRequest> requests;

  int32_t ShellExecute(const ShellExecuteRequest& request) override {
    requests.push_back(request);
    return code;
  }
};

}  // namespace orv::test
