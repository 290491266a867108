// The spreadsheet export against the real office: how long the office takes to start (a new
// profile and a used one), how long a whole export of 10,000 rows x 10 columns takes through
// ExportToSpreadsheet, and what each member costs. `--check` instead walks the member table
// and its failure cases and prints what it saw (exit status 1 when something is wrong).
//
// Needs a display (the office and the clipboard owner are X clients) and the office suite.
// Profiles and files go to a temporary folder of its own; nothing of the user's is touched.
#include <gtk/gtk.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "office/spreadsheet_export.h"
#include "platform/automation.h"
#include "shared/automation_error.h"
#include "platform/linux/input/gtk_clipboard_text.h"
#include "platform/linux/uno/uno_automation.h"
#include "platform/linux/input/x11_insertion.h"
#include "platform/linux/system/xdg_folders.h"
#include "shared/utf16.h"

namespace orv {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Main makes a temporary folder and hands it to Bench or Check, which reach the office through
// CreateUnoAutomationServer with profiles under that folder. Bench times start and release, saves
// a template, then exports through TimedServer, which wraps the objects it returns to sum the time
// per member. Check runs offices through good and failing cases, reads saved files back as CSV
// text or zip members, and counts misses in failures. OfficesUnder finds the processes by the
// folder's path, so Check can see which offices live and signal them.
double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Offices running on profiles under `root` (ours only: the path is our temporary folder). An
// office is named its profile in its environment, which only its user can read.
std::vector<pid_t> OfficesUnder(const std::string& root) {
  std::vector<pid_t> pids;
  // Files in /proc report a size of 0, so they are read to the end of the stream. One that can't
  // be opened, because the process has ended or belongs to another user, reads as empty and
  // doesn't match.
  auto read = [](const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    // Only the all-digit entries of /proc are processes.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    // Both files separate their entries with NUL bytes, which std::string::find passes over. The
    // environment is read only for processes that already match by command line.
    if (read(entry.path() / "cmdline").find("soffice.bin") != std::string::npos &&
        read(entry.path() / "environ").find("UserInstallation=file://" + root) !=
            std::string::npos) {
      pids.push_back(std::stoi(name));
    }
  }
  return pids;
}

std::string ReadText(const std::string& path) {
  // A missing file gives an empty string, so a save that failed shows up as a failed comparison in
  // Check.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A CSV file's text on one line: quotes dropped, "|" for each line end.
std::string Csv(const std::string& path) {
  std::string text;
  for (char c : ReadText(path)) {
    // The text "a","b" and a line end become a,b|. Quotes are dropped wherever they stand, so this
    // suits only cells without quotes or line breaks of their own.
    if (c == '"') continue;
    text += c == '\n' ? '|' : c;
  }
  return text;
}

std::string RunCommand(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    // The exit status is dropped; callers notice a failed command by its missing output.
    pclose(pipe);
  }
  return out;
}

// One member of a zip file (a workbook), read with Python's zipfile.
std::string ZipMember(const std::string& zip, const std::string& member) {
  // The program is in single quotes for the shell and so uses none itself. Python's error text is
  // discarded, and a missing file or member gives an empty string.
  return RunCommand(
      "python3 -c 'import sys, zipfile; "
      "sys.stdout.write(zipfile.ZipFile(sys.argv[1]).read(sys.argv[2]).decode())' '" +
      zip + "' '" + member + "' 2>/dev/null");
}

// An automation server that times every member access of the objects it hands out.
class TimedServer final : public AutomationServer {
 public:
  // Only a reference is kept, so the inner server must outlive this one.
  explicit TimedServer(AutomationServer& inner) : inner_(inner) {}
  AutomationRef Create(std::u16string_view prog_id) override {
    const auto start = Clock::now();
    AutomationRef object = inner_.Create(prog_id);
    Add(u"(create)", MsSince(start));
    // A null result is passed on unwrapped, so that a caller's test for null still works.
    return object ? std::make_shared<TimedObject>(*this, object) : nullptr;
  }
  void Add(const std::u16string& what, double ms) {
    // A new entry starts as count 0 and total 0, so the first use needs no special case.
    auto& [count, total] = times_[Utf16ToUtf8(what)];
    ++count;
    total += ms;
  }
  void Print() const {
    for (const auto& [what, figure] : times_) {
      std::printf("    %-24s %5d x  %9.1f ms\n", what.c_str(), figure.first, figure.second);
    }
  }
  void Reset() { times_.clear(); }

 private:
  // Wraps one object and reports to the server it came from, by reference: the TimedServer has to
  // outlive every object it handed out.
  class TimedObject final : public AutomationObject {
   public:
    TimedObject(TimedServer& server, AutomationRef inner) : server_(server), inner_(inner) {}
    ~TimedObject() override {
      const auto start = Clock::now();
      // Released here and not by the member's own destructor, so that the time can be taken.
      // Releases of 1 ms or less are left out, which keeps plain reference drops from filling the
      // table.
      inner_.reset();
      const double ms = MsSince(start);
      if (ms > 1) server_.Add(u"(release)", ms);
    }
    AutomationValue Invoke(std::u16string_view member, InvokeKind kind,
                           std::vector<AutomationArg>& args) override {
      const auto start = Clock::now();
      // The arguments go on by reference, so changes the inner object makes to them reach the
      // caller. A call that throws leaves here without being counted.
      AutomationValue value = inner_->Invoke(member, kind, args);
      std::u16string name(member);
      // Spellings such as "WorkBooks" and "workBooks" share one row of the table. Only ASCII goes
      // through tolower, which isn't defined for larger character codes.
      std::transform(name.begin(), name.end(), name.begin(),
                     [](char16_t c) { return c < 128 ? static_cast<char16_t>(tolower(c)) : c; });
      server_.Add(name, MsSince(start));
      // Objects reached through a member are wrapped too; otherwise only the first step of a chain
      // such as ActiveSheet, Range, PasteSpecial would be timed.
      if (value.object) value.object = std::make_shared<TimedObject>(server_, value.object);
      return value;
    }

   private:
    TimedServer& server_;
    AutomationRef inner_;
  };

  AutomationServer& inner_;
  std::map<std::string, std::pair<int, double>> times_;
};

// Reports no windows and ignores activation, so the export is measured without touching other
// programs' windows.
class NoWindows final : public ForeignWindows {
 public:
  std::vector<ForeignWindow> TopDown() override { return {}; }
  WindowId Foreground() override { return 0; }
  void MaximizeAndActivate(WindowId) override {}
};

// Builds the export's input, with ";" between rows and "," between columns. Even columns hold
// numbers and odd ones text: 2 rows of 3 columns give "0,t0_1,2;3,t1_1,5".
std::u16string TableText(int rows, int columns) {
  std::u16string text;
  for (int r = 0; r < rows; ++r) {
    if (r > 0) text += u';';
    for (int c = 0; c < columns; ++c) {
      if (c > 0) text += u',';
      text += (c % 2 == 0) ? IntToText(r * columns + c) : u"t" + IntToText(r) + u"_" + IntToText(c);
    }
  }
  return text;
}

UnoOptions Options(const std::string& dir) {
  UnoOptions options;
  // The profiles must lie below dir, because OfficesUnder recognises an office by that path in its
  // environment.
  options.profile_root = dir + "/profiles";
  options.clipboard_text = [] { return ReadClipboardTextFromMainLoop(10000); };
  return options;
}

int Bench(const std::string& dir) {
  UnoOptions options = Options(dir);
  auto uno = CreateUnoAutomationServer(options);

  std::printf("start to connected (Create), release without Quit:\n");
  // The first pass is the cold one only because the folder is new and no office has used it yet;
  // nothing may create an application before this loop.
  for (int i = 0; i < 4; ++i) {
    const auto start = Clock::now();
    AutomationRef app = uno->Create(u"Excel.Application");
    const double create_ms = MsSince(start);
    const auto release_start = Clock::now();
    // This is the last reference, so the time covers all that the release does.
    app.reset();
    std::printf("  %-6s create %7.1f ms   release %6.1f ms\n", i == 0 ? "cold" : "warm", create_ms,
                MsSince(release_start));
  }

  // A template with a header row and two prepared rows, as a page's template has.
  const std::string template_path = dir + "/template.xlsx";
  {
    AutomationRef app = uno->Create(u"Excel.Application");
    app->Get(u"WorkBooks").object->Call(u"Add");
    auto clipboard = CreateGtkClipboard();
    // Tabs separate columns and carriage returns rows, so this fills A1:B4. The fourth row gives
    // the template data below the two prepared rows.
    clipboard->SetText(u"Header1\tHeader2\rfirst\t1\rlast\t2\rbelow\tdata");
    app->Get(u"ActiveSheet")
        .object->Get(u"Range", {AutomationArg::ByValue(u"A1")})
        .object->Call(u"PasteSpecial");
    Variant path(Utf8ToUtf16(template_path));
    app->Get(u"ActiveWorkBook").object->Call(u"SaveAs", {AutomationArg::ByReference(path)});
    app->Get(u"ActiveWorkBook").object->Call(u"close");
    app->Call(u"Quit");
  }

  XdgFolders folders;
  auto clipboard = CreateGtkClipboard();
  NoWindows windows;
  TimedServer timed(*uno);
  // The export gets the timing wrapper in place of the server itself, which is how its member
  // calls come to be counted.
  ExportSystem system{folders, timed, *clipboard, windows,
                      [](std::u16string_view) -> WindowId { return 0; }};
  // Built once, before the clock starts, so that making 100,000 cells of text isn't part of a
  // run's time.
  const Variant text = TableText(10000, 10);
  std::printf("\nExportToSpreadsheet 10,000 x 10 from a template into .xlsx, 3 inserted rows:\n");
  for (int i = 0; i < 3; ++i) {
    // Each run saves under a new name, so none meets the file of the run before.
    const std::u16string target = Utf8ToUtf16(dir + "/export" + std::to_string(i) + ".xlsx");
    // Clears the sums, so that the table printed below belongs to this run alone.
    timed.Reset();
    const auto start = Clock::now();
    const int32_t result = ExportToSpreadsheet(system, Utf8ToUtf16(template_path), target,
                                               Variant(u""), text, u"5;1", Variant(0));
    const double ms = MsSince(start);
    std::printf("  run %d: result %d, %8.1f ms, file %ju bytes\n", i + 1, result, ms,
                static_cast<uintmax_t>(fs::file_size(Utf16ToUtf8(target))));
    timed.Print();
  }
  return 0;
}

// --- checks ---

int failures = 0;

// A miss is counted and the checks go on, so one run shows them all; the total decides the exit
// status.
void Expect(bool ok, const std::string& what) {
  std::printf("%s  %s\n", ok ? "ok  " : "FAIL", what.c_str());
  if (!ok) ++failures;
}

// Runs `call` and returns the status of the AutomationError it threw (0 when none).
int32_t StatusOf(const std::function<void()>& call, std::string* message = nullptr) {
  // Only AutomationError is turned into a status; other exceptions pass through. The message is
  // written only on an error, so a caller can preset the text for success.
  try {
    call();
  } catch (const AutomationError& e) {
    if (message) *message = e.what();
    return e.status();
  }
  return 0;
}

void Paste(AutomationObject& app, Clipboard& clipboard, const std::u16string& text,
           const std::u16string& cell) {
  // The clipboard has to be filled first: PasteSpecial takes its text from there, by way of the
  // clipboard_text function in the options.
  clipboard.SetText(text);
  app.Get(u"ActiveSheet")
      .object->Get(u"Range", {AutomationArg::ByValue(cell)})
      .object->Call(u"PasteSpecial");
}

void SaveAs(AutomationObject& app, const std::string& path) {
  // Passing by reference needs a variable that lives until the call has returned.
  Variant name(Utf8ToUtf16(path));
  app.Get(u"ActiveWorkBook").object->Call(u"SaveAs", {AutomationArg::ByReference(name)});
}

int Check(const std::string& dir) {
  UnoOptions options = Options(dir);
  auto uno = CreateUnoAutomationServer(options);
  auto clipboard = CreateGtkClipboard();

  Expect(uno->Create(u"Word.Application") == nullptr, "another program id gives nothing");

  // New workbook, paste, save in three formats.
  {
    // The lower-case spelling checks that the program id is matched without regard to case; the
    // other blocks use "Excel.Application".
    AutomationRef app = uno->Create(u"excel.application");
    Expect(app != nullptr, "Create(\"excel.application\")");
    // Everything below uses app without testing it, so the run ends here when there is no office.
    if (!app) return 1;
    app->Get(u"WorkBooks").object->Call(u"Add");
    Paste(*app, *clipboard, u"a\tb\rc\td", u"A1");
    // One workbook is saved three times; the file name's extension alone selects the format.
    SaveAs(*app, dir + "/new.xlsx");
    SaveAs(*app, dir + "/new.ods");
    SaveAs(*app, dir + "/new.csv");
    Expect(Csv(dir + "/new.csv") == "a,b|c,d|",
           "paste of a<TAB>b<CR>c<TAB>d: " + Csv(dir + "/new.csv"));
    Expect(ZipMember(dir + "/new.xlsx", "xl/sharedStrings.xml")
                   .find("<t xml:space=\"preserve\">d</t>") != std::string::npos,
           "the .xlsx holds the pasted text");
    Expect(
        ZipMember(dir + "/new.ods", "mimetype") == "application/vnd.oasis.opendocument.spreadsheet",
        "the .ods is an OpenDocument spreadsheet");

    // What a paste recognises.
    app->Get(u"WorkBooks").object->Call(u"Add");
    // Pasting at B2 leaves row 1 and column A empty, hence the leading ",,,|" and commas. "007"
    // becomes 7, "=1+1" becomes 2 and "50%" is shown as 50.00%; the two tabs after x leave C3
    // empty.
    Paste(*app, *clipboard, u"007\t=1+1\t50%\rx\t\t3.5", u"B2");
    SaveAs(*app, dir + "/kinds.csv");
    Expect(Csv(dir + "/kinds.csv") == ",,,|,7,2,50.00%|,x,,3.5|",
           "numbers and formulas are recognised: " + Csv(dir + "/kinds.csv"));

    // An unknown member is refused without harm.
    Expect(StatusOf([&] { app->Get(u"NoSuchMember"); }) == kDispUnknownName,
           "unknown member -> DISP_E_UNKNOWNNAME");
    // The same application object is used again, to show that the refused call did not break the
    // connection.
    Expect(StatusOf([&] { app->Get(u"ActiveWorkBook"); }) == 0, "the application still works");

    // Printing without a printer fails as an error.
    std::string message;
    const auto start = Clock::now();
    // Any error status will do; the message and the time taken are only printed.
    const int32_t status =
        StatusOf([&] { app->Get(u"ActiveSheet").object->Call(u"PrintOut"); }, &message);
    Expect(status != 0, "PrintOut without a printer -> error (" + message + ", " +
                            std::to_string(static_cast<int>(MsSince(start))) + " ms)");

    // Saving into a folder that is not there.
    Expect(StatusOf([&] { SaveAs(*app, dir + "/no/such/folder/x.xlsx"); }) != 0 &&
               !fs::exists(dir + "/no"),
           "SaveAs into a missing folder -> error, nothing created");

    // Opening what is not there.
    Variant missing(Utf8ToUtf16(dir + "/missing.xlsx"));
    Expect(StatusOf([&] {
             app->Get(u"workBooks").object->Call(u"Open", {AutomationArg::ByReference(missing)});
           }) != 0,
           "Open of a missing file -> error");
    // None of the failed calls may have ended the office or started a second one.
    Expect(OfficesUnder(dir).size() == 1, "one office runs");
    // Marks the workbook as having no changes, so that closing it raises no question about saving.
    app->Get(u"ActiveWorkBook").object->Put(u"Saved", true);
    app->Get(u"ActiveWorkBook").object->Call(u"close");
    app->Call(u"Quit");
    // There is no wait before this look, so Quit must not return until the process has gone.
    Expect(OfficesUnder(dir).empty(), "Quit ends the office");
    // The object is still held here; using it has to give an error and not a crash.
    Expect(StatusOf([&] { app->Get(u"ActiveSheet"); }) != 0, "a call after Quit -> error");
  }

  // Existing workbook: rows inserted, paste between, Save; read back through a new office.
  {
    AutomationRef app = uno->Create(u"Excel.Application");
    Variant path(Utf8ToUtf16(dir + "/new.xlsx"));
    app->Get(u"workBooks").object->Call(u"Open", {AutomationArg::ByReference(path)});
    // Each insert pushes the old row 2 down by one, so "c,d" ends in row 5. The paste then fills
    // rows 2 and 3, and row 4 stays empty: "a,b|p,q|r,s|,|c,d|".
    for (int i = 0; i < 3; ++i) {
      Variant row(2);
      app->Get(u"ActiveSheet")
          .object->Get(u"Rows", {AutomationArg::ByReference(row)})
          .object->Call(u"Insert", {AutomationArg::Missing()});
    }
    Paste(*app, *clipboard, u"p\tq\rr\ts", u"A2");
    app->Get(u"ActiveWorkBook").object->Call(u"Save");
    // Closing and opening again makes the CSV show what Save wrote to the file, not what was still
    // in memory. The same application does both.
    app->Get(u"ActiveWorkBook").object->Call(u"close");
    app->Get(u"workBooks").object->Call(u"Open", {AutomationArg::ByReference(path)});
    SaveAs(*app, dir + "/reopened.csv");
    Expect(Csv(dir + "/reopened.csv") == "a,b|p,q|r,s|,|c,d|",
           "Open + 3 x Rows(2).Insert + paste at A2 + Save: " + Csv(dir + "/reopened.csv"));
    // Released without Quit: the office goes.
    app.reset();
    Expect(OfficesUnder(dir).empty(), "release without Quit ends the office");
  }

  // Two applications at once run two offices on two profiles.
  {
    AutomationRef first = uno->Create(u"Excel.Application");
    AutomationRef second = uno->Create(u"Excel.Application");
    // Both must be alive at once, each on a profile of its own; a shared office would give a count
    // of 1.
    Expect(first && second && OfficesUnder(dir).size() == 2, "two applications, two offices");
    if (first && second) {
      first->Get(u"WorkBooks").object->Call(u"Add");
      second->Get(u"WorkBooks").object->Call(u"Add");
      Expect(StatusOf([&] { first->Get(u"ActiveSheet"); }) == 0 &&
                 StatusOf([&] { second->Get(u"ActiveSheet"); }) == 0,
             "both answer");
    }
  }
  // Both references ended with the block above, without Quit, and each must have taken its office
  // along.
  Expect(OfficesUnder(dir).empty(), "both offices end at release");

  // A killed office: errors, no crash.
  {
    AutomationRef app = uno->Create(u"Excel.Application");
    app->Get(u"WorkBooks").object->Call(u"Add");
    // The block before left no office, so this hits only the one just created.
    for (pid_t pid : OfficesUnder(dir)) kill(pid, SIGKILL);
    // Gives the broken connection time to be noticed before the next call.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::string message;
    const int32_t status = StatusOf([&] { app->Get(u"ActiveSheet"); }, &message);
    Expect(status != 0,
           "a call to a killed office -> error " + std::to_string(status) + " (" + message + ")");
    // The second call must fail as well: the loss of the office is lasting, and no new one is
    // started silently.
    Expect(StatusOf([&] { app->Get(u"ActiveSheet"); }) != 0, "and again");
  }

  // Shown: caption and window; the office outlives the release.
  {
    AutomationRef app = uno->Create(u"Excel.Application");
    Variant path(Utf8ToUtf16(dir + "/new.xlsx"));
    app->Get(u"workBooks").object->Call(u"Open", {AutomationArg::ByReference(path)});
    app->Put(u"Caption", u"OrvDesk check");
    app->Put(u"WindowState", 3);
    app->Put(u"Visible", true);
    // The window appears some time after Visible is set, and the search below looks only once.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // Without xdotool or xprop the output is empty and the window check fails.
    const std::string found = RunCommand("xdotool search --class libreoffice-calc 2>/dev/null");
    std::string names;
    std::istringstream ids(found);
    for (std::string id; ids >> id;) {
      names += RunCommand("xprop -id " + id + " WM_NAME WM_CLASS 2>/dev/null");
    }
    Expect(names.find("new.xlsx - OrvDesk check") != std::string::npos &&
               names.find("\"libreoffice-calc\"") != std::string::npos,
           "Visible shows the window with the caption: " + names);
    // Stays "ok" when PrintPreview succeeds, since StatusOf writes to it only on an error.
    std::string message = "ok";
    const int32_t status =
        StatusOf([&] { app->Get(u"ActiveSheet").object->Call(u"PrintPreview"); }, &message);
    Expect(status == 0, "PrintPreview of the shown sheet: " + message);
    // The hidden office above ended at this point; one made visible must stay, as the user may be
    // working in it.
    app.reset();
    const auto left = OfficesUnder(dir);
    Expect(left.size() == 1, "a shown office lives on after the release");
    // No reference controls this office any more, so it is ended by signal; otherwise it would run
    // on after its profile folder is removed.
    for (pid_t pid : left) kill(pid, SIGTERM);
  }
  std::printf("%d failed\n", failures);
  return failures == 0 ? 0 : 1;
}

}  // namespace
}  // namespace orv

int main(int argc, char** argv) {
  // Line buffering shows each result as it comes, even when the output goes to a pipe or file.
  setvbuf(stdout, nullptr, _IOLBF, 0);
  // Runs before argv is read because GTK takes its own options out of it. It ends the program when
  // there is no display.
  gtk_init(&argc, &argv);
  const bool check = argc > 1 && std::string(argv[1]) == "--check";
  // An empty TMPDIR counts as unset.
  const char* tmp = getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/orv-export-XXXXXX";
  // mkdtemp writes the folder's name into pattern in place. The status 2 tells this failure from
  // failed checks, which give 1.
  if (mkdtemp(pattern.data()) == nullptr) return 2;
  const int rc = check ? orv::Check(pattern) : orv::Bench(pattern);
  std::error_code ec;
  // ORV_KEEP with any value, even an empty one, leaves the folder for inspection. An error while
  // removing it goes to ec and doesn't change the exit status.
  if (getenv("ORV_KEEP") == nullptr) std::filesystem::remove_all(pattern, ec);
  return rc;
}
