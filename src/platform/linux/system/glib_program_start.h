// Program start on a Linux desktop through GLib and GIO.
#pragma once

#include "platform/program_start.h"

namespace orv {

// What the operation does here (operation words compared without regard to case):
//   "" or "open": a program file (a regular file we may execute whose content is a program or a
//     script) is started with the parameters split into arguments as a shell splits them, but
//     never run through a shell; anything else (a document, a folder, a URL) is opened with the
//     desktop's default application for it, and the parameters are not used;
//   "edit": a document (or a script) is opened with its default application, never run;
//   "explore": a folder is opened with the default application for folders;
//   "runas": no program is started with raised rights here: 5 (as a declined rights prompt);
//   anything else ("print", "properties", ...): 31, no application for it.
// A name without "/" that is no file here is looked up in PATH, as the original system looks
// in its search path. The show command is accepted and has no effect: a started program
// decides itself how its windows show. Throws when the parameters cannot be split (an open
// quote).
class GlibProgramStart final : public ProgramStart {
 public:
  int32_t ShellExecute(const ShellExecuteRequest& request) override;
};

}  // namespace orv
