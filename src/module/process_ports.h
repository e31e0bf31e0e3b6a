// What a module's or host's process holds, on either platform: the
// platform's PC/SC and shared record ports, the prompt backend it is built
// with, the card trace a support engineer asked for ($QVLATM_TRACE) and
// the one card session over them, with the deployed settings.
#pragma once

#include <memory>

#include "engine/card_session.h"
#include "engine/clock.h"
#include "engine/settings.h"
#include "platform/card_trace_file.h"

namespace qvl {

// The deployed settings, from the platform's room: the settings file on
// Linux, the registry on Windows.
Settings LoadDeployedSettings();

template <typename Pcsc, typename Shared, typename Prompts>
struct ProcessPorts {
  // The ports are members before the session, so they outlive it.
  Pcsc pcsc;
  Shared shared;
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
  static ProcessPorts& Instance() {
    static ProcessPorts process;
    return process;
  }
};

}  // namespace qvl
