// What a plug-in module's process holds: the real PC/SC, shared memory and
// deployed settings, the prompt backend the module is built with, and the
// one card session over them. The product module shows GTK dialogs; the
// test variant of the module carries a scripted user instead.
#pragma once

#include "engine/card_session.h"
#include "engine/clock.h"
#include "platform/pcsc_lite_port.h"
#include "platform/settings_file.h"
#include "platform/shared_memory.h"

namespace qvl {

template <typename Prompts>
struct ModuleProcess {
  // The ports are members before the session, so they outlive it.
  PcscLitePort pcsc;
  PosixSharedStore shared;
  Prompts prompts;
  CardSession session{
      SessionPorts{
          .pcsc = &pcsc, .shared = &shared, .prompts = &prompts, .clock = &SystemClock::Instance()},
      LoadDeployedSettings()};

  // Created on first use and kept until the process ends. A module creates
  // it when it is loaded (a variable initialised with it), before any
  // browser call reaches the module.
  static ModuleProcess& Instance() {
    static ModuleProcess process;
    return process;
  }
};

}  // namespace qvl
