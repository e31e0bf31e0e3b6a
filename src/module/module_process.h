// What a plug-in module's process holds: the real PC/SC, shared memory and
// deployed settings, the prompt backend the module is built with, and the
// one card session over them. The product module shows GTK dialogs; the
// test variant of the module carries a scripted user instead. A support
// engineer's card trace ($QVLATM_TRACE) is kept for every session made
// here: the plug-in module's, the browser host's and the test variant's.
#pragma once

#include <memory>

#include "engine/card_session.h"
#include "engine/clock.h"
#include "platform/card_trace_file.h"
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
  std::unique_ptr<CardTrace> trace = OpenTraceFromEnvironment();
  CardSession session{SessionPorts{.pcsc = &pcsc,
                                   .shared = &shared,
                                   .prompts = &prompts,
                                   .clock = &SystemClock::Instance(),
                                   .trace = trace.get()},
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
