// The browser host's platform bits on Linux: the process with the GTK
// dialogs, the program's own path, standard I/O and the dialogs' loop.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "hosts/browser/host_loop.h"
#include "module/module_process.h"
#include "platform/settings_file.h"
#include "ui/gtk/gtk_prompts.h"

namespace qvl::host {

using Process = ModuleProcess<GtkPromptPort>;

// This program's own path, for the manifests to name.
inline std::string OwnPath() {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

// A browser that closed the reply pipe makes a write fail, not kill the
// host: it then leaves in order, giving up the shared record.
inline void PrepareStandardIo() {
  signal(SIGPIPE, SIG_IGN);
}

// Browsers on Linux find the host through their manifest folders alone:
// no registry to name it in.
inline constexpr const char* kNoRegistry =
    "registering is for Windows: on Linux, write the manifests into the browsers' folders "
    "(--write-manifests)";
inline bool SetRegistration(bool, const std::string&, const std::string&, std::string*) {
  return false;
}
inline bool RemoveRegistration(bool, const std::string&, std::string*) {
  return false;
}

// The GTK dialogs run the default main context; the shared record is left
// before an _exit, since the kernel keeps it past the process.
inline void ConnectLoop(Process& process, browser::HostLoopOptions& options) {
  options.post = &GtkPromptPort::Post;
  options.run_pending = &GtkPromptPort::RunPending;
  options.before_exit = [&process] { process.shared.Leave(); };
}

}  // namespace qvl::host
