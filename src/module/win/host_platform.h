// The browser host's platform bits on Windows: the process over WinSCard,
// the user's private mapping and the registry's settings; the program's
// own path; binary standard I/O; the Win32 dialogs, whose message loop
// also runs what the host loop's reader thread posts to the serving thread.
#pragma once

#include <fcntl.h>
#include <io.h>
#include <stdio.h>

#include <functional>
#include <string>
#include <utility>

#include "hosts/browser/host_loop.h"
#include "module/win/module_process.h"
#include "platform/win/program_path.h"
#include "platform/win/registry_default.h"
#include "ui/win32/posted_work.h"
#include "ui/win32/win32_prompts.h"

namespace qvl::host {

using Process = ModuleProcess<Win32PromptPort>;

// This program's own path, for the manifests to name.
inline std::string OwnPath() {
  return OwnProgramPath();
}

// Messages are length-prefixed bytes: in text mode a 0x0A byte would
// become 0D 0A.
inline void PrepareStandardIo() {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
}

inline constexpr const char* kNoRegistry = nullptr;

// The registry key whose default value names a manifest, for the user or
// the machine.
inline bool SetRegistration(bool per_machine, const std::string& key, const std::string& manifest,
                            std::string* error) {
  return SetKeyDefault(per_machine ? RegistryScope::kMachine : RegistryScope::kUser, key, manifest,
                       error);
}
inline bool RemoveRegistration(bool per_machine, const std::string& key, std::string* error) {
  return RemoveKey(per_machine ? RegistryScope::kMachine : RegistryScope::kUser, key, error);
}

// Called on the thread that serves the calls and shows their dialogs:
// work the reader thread posts (cancel the open dialog) runs in the
// dialogs' modal loop, or between calls. The mapping goes with the
// process's last handle: nothing to leave by hand.
inline void ConnectLoop(Process&, browser::HostLoopOptions& options) {
  static Win32PostedWork work;
  options.post = [](std::function<void()> fn) { work.Post(std::move(fn)); };
  options.run_pending = [] { work.RunPending(); };
}

}  // namespace qvl::host
