// What a plug-in module's process holds on Linux: pcsc-lite, POSIX shared
// memory and the settings file, with the prompt backend the module is
// built with. The product module shows GTK dialogs; the test variant of
// the module carries a scripted user instead.
#pragma once

#include "module/process_ports.h"
#include "platform/pcsc_lite_port.h"
#include "platform/settings_file.h"
#include "platform/shared_memory.h"

namespace qvl {

template <typename Prompts>
using ModuleProcess = ProcessPorts<PcscLitePort, PosixSharedStore, Prompts>;

}  // namespace qvl
