// The two progress downloads of the browser: a GET over http or https streamed into a file beside
// the target (raw, or Base64 in lines), reports of the expected size and the bytes so far to
// page functions, and the end reported to a third page function with the path or "".
#include <exception>
#include <initializer_list>
#include <string>

#include "bridge/file_body_sink.h"
#include "bridge/orv_web_browser.h"
#include "bridge/page_script.h"
#include "platform/log.h"
#include "shared/automation_error.h"
#include "shared/utf16.h"

namespace orv {

namespace {

// What the log says of a page function that threw.
void LogThrown(const char* method, std::u16string_view function, const char* what) {
  Log(LogLevel::kWarning, std::string(method) + ": the page's function " + Utf16ToUtf8(function) +
                              " failed (" + what + "); the download ends as failed");
}

// Reports progress to the page functions named at the time of each report. A report that
// fails (the function threw: the page sees its error as an uncaught one) stops the transfer.
class PageProgress final : public TransferListener {
 public:
  PageProgress(PageHost& host, PageDocument document, const char* method,
               const std::u16string& begin_name, const std::u16string& work_name, bool report_begin,
               bool report_work)
      : host_(host),
        document_(document),
        method_(method),
        begin_name_(begin_name),
        work_name_(work_name),
        report_begin_(report_begin),
        report_work_(report_work) {}

  bool OnBegin(int64_t expected) override {
    return !report_begin_ || Run(begin_name_, ScriptCall(begin_name_, expected));
  }
  bool OnWork(int64_t received) override {
    return !report_work_ || Run(work_name_, ScriptCall(work_name_, received));
  }

 private:
  bool Run(const std::u16string& name, const std::u16string& call) {
    try {
      ExecPageScript(host_, document_, ReportedScript(call));
      return true;
    } catch (const std::exception& e) {
      LogThrown(method_, name, e.what());
      return false;
    }
  }
  PageHost& host_;
  PageDocument document_;  // the document that asked for the download
  const char* method_;
  const std::u16string& begin_name_;  // the browser's fields: a later download may rename them
  const std::u16string& work_name_;
  bool report_begin_;
  bool report_work_;
};

// Fails the call when a name it hands over names no function of the page: nothing is fetched.
void CheckFunctionsExist(PageHost& host, PageDocument document, const char* method,
                         std::initializer_list<const std::u16string*> names) {
  for (const std::u16string* name : names) {
    if (name->empty()) continue;
    try {
      ExecPageScript(host, document, FunctionCheckScript(*name));
    } catch (const std::exception&) {
      throw AutomationError(kInvalidArgument, std::string(method) + ": " + Utf16ToUtf8(*name) +
                                                  " is not a function of the page.");
    }
  }
}

}  // namespace

Variant TOrvWebBrowser::OrvDownload2External(const std::u16string& Url,
                                             const std::u16string& FileName,
                                             const std::u16string& FuncBegin,
                                             const std::u16string& FuncWork,
                                             const std::u16string& FuncEnd) {
  return Download(Url, FileName, FuncBegin, FuncWork, FuncEnd, /*base64=*/false);
}

Variant TOrvWebBrowser::OrvDownload3External(const std::u16string& Url,
                                             const std::u16string& FileName,
                                             const std::u16string& FuncBegin,
                                             const std::u16string& FuncWork,
                                             const std::u16string& FuncEnd) {
  return Download(Url, FileName, FuncBegin, FuncWork, FuncEnd, /*base64=*/true);
}

Variant TOrvWebBrowser::Download(const std::u16string& Url, const std::u16string& FileName,
                                 const std::u16string& FuncBegin, const std::u16string& FuncWork,
                                 const std::u16string& FuncEnd, bool base64) {
  // Names that are not page functions' names fail the call before anything happens: they
  // would be script run in the page.
  for (const std::u16string* name : {&FuncBegin, &FuncWork, &FuncEnd}) {
    CheckPageFunctionName(*name);
  }
  const char* method = base64 ? "OrvDownload3" : "OrvDownload2";
  // Reports go to the document that asked for the download, never to a later one; each name
  // it hands over must name one of its functions.
  PageDocument document = host_.CallingDocument();
  CheckFunctionsExist(host_, document, method, {&FuncBegin, &FuncWork, &FuncEnd});
  // The names are taken before anything else: a download that is refused because another one
  // runs has by then redirected the running one's reports.
  if (!FuncWork.empty()) FFuncWork = FuncWork;
  if (!FuncBegin.empty()) FFuncBegin = FuncBegin;
  if (downloading_) throw AutomationError(kUnexpected, "Another download is still running.");
  downloading_ = true;
  // The page stays alive while it waits: its timers, painting and input go on, so the
  // progress it is told about shows, and its further calls are served (a second download
  // among them fails above).
  host_.KeepPageAlive();
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{downloading_};

  bool done = false;
  {
    FileBodySink sink(FileName, base64);
    PageProgress progress(host_, document, method, FFuncBegin, FFuncWork, !FuncBegin.empty(),
                          !FuncWork.empty());
    // HTTP/1.1 over http or https (certificates checked against the system's authorities), no
    // redirects, no cookies.
    const HttpGetOptions options{.follow_redirects = false, .allow_https = true};
    TransferResult result = http_.Get(Utf16ToUtf8(Url), options, sink, &progress);
    done = result == TransferResult::kComplete && sink.Commit();
  }
  if (done) {
    try {
      ExecPageScript(host_, document, ReportedScript(ScriptCall(FuncEnd, FileName)));
      return {};
    } catch (const std::exception& e) {
      // A failed end report counts as a failure of the download: reported once more with "".
      LogThrown(method, FuncEnd, e.what());
    }
  }
  try {
    ExecPageScript(host_, document, ReportedScript(ScriptCall(FuncEnd, std::u16string_view())));
  } catch (const std::exception& e) {
    // Nothing is left to report the end to: the call itself fails.
    throw AutomationError(kUnexpected, std::string(method) + ": the page's function " +
                                           Utf16ToUtf8(FuncEnd) + " failed: " + e.what());
  }
  return {};
}

}  // namespace orv
