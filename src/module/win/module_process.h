// What a plug-in module's or host's process holds on Windows: WinSCard,
// the user's private file mapping and the registry's settings, with the
// prompt backend it is built with.
#pragma once

#include "module/process_ports.h"
#include "platform/win/registry_settings.h"
#include "platform/win/shared_mapping.h"
#include "platform/win/winscard_port.h"

namespace qvl {

template <typename Prompts>
using ModuleProcess = ProcessPorts<WinScardPort, WinSharedStore, Prompts>;

}  // namespace qvl
