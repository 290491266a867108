// The external object called with whatever a page may pass: a method (by DISPID or by a name in
// any case), any number of page values of any type, and handlers and services that answer,
// fail or throw.
//
// Checked: nothing crashes or escapes, and every outcome is either a result or an error record
// with a negative status and an empty result.
//
// Files: every call runs in a scratch folder that is emptied after each input. Texts never
// hold "/", so no path the methods build can leave that folder (names may still be absolute in
// the other sense, "C:\x", which here is a plain file name).
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "bridge/orv_dispatch.h"
#include "bridge/orv_external.h"
#include "bridge/service_calls.h"
#include "fuzz_input.h"
#include "page_handler_doubles.h"
#include "shared/automation_error.h"
#include "service_doubles.h"
#include "test_doubles.h"

namespace {

using orv::Variant;
using orv::fuzz::Check;
namespace fs = std::filesystem;

std::u16string SafeText(orv::fuzz::Input& in) {
  std::u16string text = in.Text();
  for (char16_t& c : text) {
    if (c == u'/') c = u'_';
  }
  return text;
}

Variant ReadValue(orv::fuzz::Input& in) {
  switch (in.U8() % 8) {
    case 0:
      return Variant();
    case 1:
      return Variant::Null();
    case 2:
      return Variant((in.U8() & 1) != 0);
    case 3: {
      // Mostly the small numbers that pick folders and show modes, sometimes any number.
      uint8_t b = in.U8();
      if (b < 0xF0) return Variant(static_cast<int32_t>(static_cast<int8_t>(b)));
      return Variant(static_cast<int32_t>(in.U32()));
    }
    case 4: {
      uint64_t bits = in.U64();
      double d;
      static_assert(sizeof d == sizeof bits);
      __builtin_memcpy(&d, &bits, sizeof d);
      return Variant(d);
    }
    case 5:
      return Variant(orv::Currency{static_cast<int64_t>(in.U64())});
    case 6:
      return Variant(SafeText(in));
    default:
      return Variant(orv::ObjectRef{SafeText(in)});
  }
}

// What a handler does: answer with a value, or throw one of the errors handlers can throw.
Variant Handle(uint8_t how, const Variant& answer) {
  switch (how % 4) {
    case 0:
      throw orv::AutomationError(orv::kAccessDenied, "refused");
    case 1:
      throw std::runtime_error("broken");
    default:
      return answer;
  }
}

// The scratch folder, made and entered once for the whole run, removed when the run ends.
class Scratch {
 public:
  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "orv-fuzz-files-XXXXXX").string();
    if (!mkdtemp(pattern.data()) || chdir(pattern.c_str()) != 0) abort();
    path_ = pattern;
  }
  ~Scratch() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Scratch kScratch;
  const fs::path& scratch = kScratch.path();
  orv::fuzz::Input in(data, size);

  orv::test::FakeFolders folders(scratch.u16string());
  orv::test::MemoryHive hive;
  orv::test::FakeHttpTransfer http;
  orv::test::FakeFileDialogs dialogs;
  orv::test::FakeProgramStart programs;

  // How the doubles behave this time.
  const uint8_t setup = in.U8();
  hive.writable = (setup & 1) != 0;
  dialogs.fails = (setup & 2) != 0;
  if ((setup & 4) != 0) dialogs.answer = std::vector<std::u16string>{SafeText(in), SafeText(in)};
  http.result = static_cast<orv::TransferResult>(in.U8() % 2);
  http.body = std::string(in.Bytes(in.U8()));
  programs.code = static_cast<int32_t>(in.U8());
  const uint8_t how = in.U8();
  const Variant answer = ReadValue(in);
  if ((setup & 8) != 0) fs::create_directories(scratch / "data" / "OrvDesk");

  orv::ServiceCalls services(folders, http, dialogs, programs);
  orv::test::FakePageHandlers handlers;
  orv::TOrvExternal external{.hive = hive, .folders = folders, .services = services};
  if ((setup & 16) != 0) {
    handlers.form = [&](const std::u16string&) { return Handle(how, answer); };
    handlers.set = [&](const std::u16string&, Variant) { return Handle(how >> 2, answer); };
    handlers.insert = [&](const std::u16string&) { return Handle(how >> 4, answer); };
    handlers.download2 = [&](const std::u16string&, const std::u16string&, const std::u16string&,
                             const std::u16string&,
                             const std::u16string&) { return Handle(how, answer); };
    handlers.download3 = handlers.download2;
    handlers.loader = [&](const std::u16string&, const std::u16string&) {
      return Handle(how >> 6, answer);
    };
    handlers.Attach(external);
  }

  // Several calls on one object, as a page makes them.
  while (!in.empty()) {
    const uint8_t pick = in.U8();
    std::u16string name;
    if (pick >= 0xF0) name = SafeText(in);
    std::vector<Variant> args(in.U8() % 8);
    for (Variant& v : args) v = ReadValue(in);

    orv::CallOutcome outcome;
    if (pick >= 0xF0) {
      outcome = orv::Invoke(external, name, args);
    } else if (pick >= 0xE0) {
      // A method's own name in another case.
      auto table = orv::MethodTable();
      std::u16string n(table[pick % table.size()].name);
      for (char16_t& c : n) {
        if (c >= u'a' && c <= u'z' && (pick & 1) != 0) c = static_cast<char16_t>(c - 32);
      }
      outcome = orv::Invoke(external, n, args);
    } else {
      outcome = orv::Invoke(external, static_cast<int32_t>(199 + pick % 21), args);
    }
    if (outcome.error) {
      Check(outcome.error->status < 0, "an error record carries a negative status");
      Check(outcome.result.IsEmpty(), "a failed call has an empty result");
    }
  }

  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(scratch, ignored)) fs::remove_all(entry, ignored);
  return 0;
}
