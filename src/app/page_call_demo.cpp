#include "app/page_call_demo.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "bridge/orv_dispatch.h"
#include "bridge/service_calls.h"
#include "platform/headless_system.h"
#include "shared/utf16.h"

namespace orv {

namespace {

std::string Describe(const Variant& v) {
  switch (v.type()) {
    case Variant::Type::kEmpty:
      return "undefined";
    case Variant::Type::kNull:
      return "null";
    case Variant::Type::kBool:
      return v.AsBool() ? "true" : "false";
    case Variant::Type::kString:
      return "\"" + Utf16ToUtf8(v.AsString()) + "\"";
    default:
      return Utf16ToUtf8(v.ToText());
  }
}

}  // namespace

bool ReadNumberArgument(const std::string& text, Variant& number) {
  // Decimal only, as a page writes a number: digits, an optional sign, fraction and exponent.
  if (text.empty() || text.find_first_not_of("0123456789+-.eE") != std::string::npos) {
    return false;
  }
  const char* begin = text.c_str();
  char* end = nullptr;
  errno = 0;
  const double d = std::strtod(begin, &end);
  if (end != begin + text.size() || errno == ERANGE || !std::isfinite(d)) return false;
  // Whole numbers of the 32-bit range come as integers, all others as doubles, as from a page.
  if (d == std::trunc(d) && d >= -2147483648.0 && d <= 2147483647.0 &&
      !(d == 0 && std::signbit(d))) {
    number = Variant(static_cast<int32_t>(d));
  } else {
    number = Variant(d);
  }
  return true;
}

int RunPageCallDemo(const std::vector<std::string>& args) {
  if (args.empty()) {
    std::fprintf(stderr, "usage: orvdesk --call METHOD [ARG...]\n");
    return 2;
  }
  // No window system here: the dialog call answers "" as for a dialog that could not show.
  std::unique_ptr<HeadlessSystem> system = CreateHeadlessSystem();
  ServiceCalls services(system->folders(), system->http(), system->dialogs(), system->programs());
  // No window and no browser: the calls that need them end with an error (E_NOTIMPL).
  TOrvExternal external{.hive = system->hive(), .folders = system->folders(), .services = services};

  std::vector<Variant> values;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "#") {
      values.emplace_back();
    } else if (a.size() > 1 && a[0] == '#') {
      Variant number;
      if (!ReadNumberArgument(a.substr(1), number)) {
        std::fprintf(stderr, "orvdesk: \"%s\" is no number (\"#n\" takes a decimal number)\n",
                     a.c_str());
        return 2;
      }
      values.push_back(std::move(number));
    } else {
      values.emplace_back(Utf8ToUtf16(a));
    }
  }
  CallOutcome outcome = Invoke(external, Utf8ToUtf16(args[0]), values);
  if (!outcome.ok()) {
    std::printf("error %d: %s\n", outcome.error->status,
                Utf16ToUtf8(outcome.error->description).c_str());
    return 1;
  }
  std::printf("%s\n", Describe(outcome.result).c_str());
  return 0;
}

}  // namespace orv
