/*
 * Routes a page's call, by name or DISPID, to the code that does the work. A constant table pairs
 * each method with its parameter kinds and a small function that unpacks the arguments. Invoke
 * finds the entry, checks the argument count, converts the text parameters and only then calls
 * that function. Refusals and exceptions both come back as an error record in the outcome, so the
 * caller never has to catch a method's error.
 */
#include "bridge/orv_dispatch.h"

#include <array>
#include <exception>
#include <vector>

#include "bridge/service_calls.h"
#include "services/paths.h"
#include "shared/automation_error.h"
#include "shared/utf16.h"

namespace orv {

namespace {

using enum ParamKind;
using Args = std::span<const Variant>;

// The kinds in these lists must agree with how the table's functions read their arguments: S(a, i)
// for kText, a[i] for kVariant.
constexpr ParamKind kT[] = {kText};
constexpr ParamKind kTV[] = {kText, kVariant};
constexpr ParamKind kTT[] = {kText, kText};
constexpr ParamKind kDialog[] = {kText, kText, kText, kText, kVariant};
constexpr ParamKind kTTV[] = {kText, kText, kVariant};
constexpr ParamKind kExport[] = {kText, kText, kVariant, kVariant, kText, kVariant};
constexpr ParamKind kShell[] = {kText, kText, kText, kVariant, kVariant};
// The variant at index 2 goes into resolving the path, so the three callback names start at index
// 3; in kDownload3 they start at index 2.
constexpr ParamKind kDownload2[] = {kText, kText, kVariant, kText, kText, kText};
constexpr ParamKind kDownload3[] = {kText, kText, kText, kText, kText};

// Relies on Invoke having turned each kText argument into a String variant. The reference points
// into Invoke's converted copies, so it is good only until the method returns.
const std::u16string& S(Args a, size_t i) {
  return a[i].AsString();
}

// The handler a method needs, or the error the page sees when the shell has none (a call
// without the window and its browser, as `orvdesk --call` makes it).
template <class Handler>
Handler& Need(Handler* handler, const char* message) {
  // Thrown inside the method body, so Invoke's frame turns it into an error record with this
  // message.
  if (handler == nullptr) throw AutomationError(kNotImplemented, message);
  return *handler;
}

// Each entry calls the code that does the work: a handler of the window or the browser, the
// settings store or a service call.
constexpr std::array<MethodInfo, 17> kMethods = {{
    {u"OrvForm", 201, kT,
     [](TOrvExternal& o, Args a) {
       return Need(o.form, "OrvForm needs the shell's window.").OrvFormExternal(S(a, 0));
     }},
    {u"OrvSet", 202, kTV,
     [](TOrvExternal& o, Args a) {
       return Need(o.settings, "OrvSet needs the shell's window.").OrvSetExternal(S(a, 0), a[1]);
     }},
    {u"OrvInsert", 203, kT,
     [](TOrvExternal& o, Args a) {
       return Need(o.insertion, "OrvInsert needs the shell's window.").OrvInsertExternal(S(a, 0));
     }},
    {u"OrvReg", 204, kTV, [](TOrvExternal& o, Args a) { return OrvReg(o.hive, S(a, 0), a[1]); }},
    {u"OrvWriteFile", 205, kTT,
     [](TOrvExternal& o, Args a) { return o.services.OrvWriteFile(S(a, 0), S(a, 1)); }},
    {u"OrvReadFile", 206, kT,
     [](TOrvExternal& o, Args a) { return o.services.OrvReadFile(S(a, 0)); }},
    {u"OrvDialog", 207, kDialog,
     [](TOrvExternal& o, Args a) {
       return o.services.OrvDialog(S(a, 0), S(a, 1), S(a, 2), S(a, 3), a[4]);
     }},
    {u"OrvDownload", 208, kTTV,
     [](TOrvExternal& o, Args a) { return o.services.OrvDownload(S(a, 0), S(a, 1), a[2]); }},
    {u"OrvFileExists", 209, kTV,
     [](TOrvExternal& o, Args a) { return o.services.OrvFileExists(S(a, 0), a[1]); }},
    {u"OrvExportExcel", 210, kExport,
     [](TOrvExternal& o, Args a) {
       return o.services.OrvExportExcel(S(a, 0), S(a, 1), a[2], a[3], S(a, 4), a[5]);
     }},
    {u"OrvShellExe", 211, kShell,
     [](TOrvExternal& o, Args a) {
       return o.services.OrvShellExe(S(a, 0), S(a, 1), S(a, 2), a[3], a[4]);
     }},
    {u"OrvDownload2", 212, kDownload2,
     [](TOrvExternal& o, Args a) {
       IOrvDownloadExternal& downloads =
           Need(o.downloads, "OrvDownload2 needs the shell's window.");
       // The path is resolved only once a handler will receive it.
       return downloads.OrvDownload2External(S(a, 0), ResolvePath(o.folders, S(a, 1), a[2]),
                                             S(a, 3), S(a, 4), S(a, 5));
     }},
    {u"OrvLoader", 213, kTT,
     [](TOrvExternal& o, Args a) {
       return Need(o.loader, "OrvLoader needs the shell's window.")
           .OrvLoaderExternal(S(a, 0), S(a, 1));
     }},
    {u"OrvDownload3", 214, kDownload3,
     [](TOrvExternal& o, Args a) {
       IOrvDownloadExternal& downloads =
           Need(o.downloads, "OrvDownload3 needs the shell's window.");
       return downloads.OrvDownload3External(S(a, 0), ExpandPath(o.folders, S(a, 1)), S(a, 2),
                                             S(a, 3), S(a, 4));
     }},
    {u"OrvDeleteFile", 215, kT,
     [](TOrvExternal& o, Args a) { return o.services.OrvDeleteFile(S(a, 0)); }},
    {u"OrvWriteFile2", 216, kTT,
     [](TOrvExternal& o, Args a) { return o.services.OrvWriteFile2(S(a, 0), S(a, 1)); }},
    {u"OrvReadFile2", 217, kT,
     [](TOrvExternal& o, Args a) { return o.services.OrvReadFile2(S(a, 0)); }},
}};

// The source stays empty here, unlike in Escaped: the call was turned away before any method code
// ran.
CallOutcome Refuse(int32_t status, std::u16string description) {
  return CallOutcome{Variant(), ErrorRecord{{}, std::move(description), status}};
}

// Failure statuses are negative, so a status of 0 or above would read as success; it is replaced
// by kUnexpected.
CallOutcome Escaped(int32_t status, const char* message) {
  return CallOutcome{Variant(), ErrorRecord{std::u16string(kErrorSource), Utf8ToUtf16(message),
                                            status < 0 ? status : kUnexpected}};
}

}  // namespace

std::span<const MethodInfo> MethodTable() {
  return kMethods;
}

const MethodInfo* FindMethod(std::u16string_view name) {
  for (const MethodInfo& m : kMethods) {
    if (EqualsIgnoreAsciiCase(m.name, name)) return &m;
  }
  return nullptr;
}

// The DISPID is used as an index: 201 gives entry 0 and 217 gives entry 16. The table must
// therefore stay in DISPID order without gaps, and a new method needs the upper bound raised too.
// The range check also stops negative values before the cast.
const MethodInfo* FindMethod(int32_t dispid) {
  if (dispid < 201 || dispid > 217) return nullptr;
  return &kMethods[static_cast<size_t>(dispid - 201)];
}

CallOutcome Invoke(TOrvExternal& target, int32_t dispid, std::span<const Variant> args) {
  const MethodInfo* method = FindMethod(dispid);
  if (method == nullptr) return Refuse(kDispUnknownName, u"Unknown name.");
  if (args.size() != method->params.size()) {
    return Refuse(kDispBadParamCount, u"Invalid number of parameters.");
  }
  // Text parameters get their own converted copies; variants pass through as given.
  std::array<Variant, 6> converted;
  // The count check above keeps i within both the parameter list and `converted`, whose 6 slots
  // match the longest lists, kExport and kDownload2. A longer list would need a larger array.
  for (size_t i = 0; i < args.size(); ++i) {
    if (method->params[i] == ParamKind::kVariant || args[i].type() == Variant::Type::kString) {
      converted[i] = args[i];
      continue;
    }
    try {
      converted[i] = Variant(args[i].ToText());
    } catch (const std::exception&) {
      return Refuse(kDispTypeMismatch, u"Type mismatch.");
    }
  }
  // The frame: the result is empty until the body completes; nothing escapes.
  CallOutcome outcome;
  try {
    // The span covers only the arguments passed, not the unused slots of `converted`.
    outcome.result = method->call(target, std::span<const Variant>(converted.data(), args.size()));
  } catch (const AutomationError& e) {
    // Only this handler keeps the error's own status, so it stands before the general ones.
    return Escaped(e.status(), e.what());
  } catch (const std::exception& e) {
    return Escaped(kUnexpected, e.what());
  } catch (...) {
    return Escaped(kUnexpected, "");
  }
  return outcome;
}

// The name only selects the DISPID; the count check, the conversion and the frame are those of the
// overload above.
CallOutcome Invoke(TOrvExternal& target, std::u16string_view name, std::span<const Variant> args) {
  const MethodInfo* method = FindMethod(name);
  if (method == nullptr) return Refuse(kDispUnknownName, u"Unknown name.");
  return Invoke(target, method->dispid, args);
}

}  // namespace orv
