// The product module's process on Windows: the card session over WinSCard
// with the Win32 dialogs. Made on the first call that needs it, never while
// the module is loaded: nothing that opens the card service or makes
// windows may run under the loader's lock. Once made, the module stays
// loaded until the process ends (the session holds the card context) and
// the session is never torn down: the process's end closes its handles.
#include "hosts/process_session.h"

#include "module/win/module_process.h"
#include "platform/win/program_path.h"
#include "ui/win32/win32_prompts.h"

namespace qvl {
namespace {

using Process = ModuleProcess<Win32PromptPort>;

// A container that frees unused libraries would otherwise take the
// session's code away under it.
Process& MakeProcess() {
  PinOwnModule();
  return *new Process();  // NOLINT(cppcoreguidelines-owning-memory): lives as long as the process
}

}  // namespace

CardSession& ProcessSession() {
  static Process& process = MakeProcess();
  return process.session;
}

}  // namespace qvl
