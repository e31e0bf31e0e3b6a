// The one card session of the process, with the real ports, created when
// the module is loaded and kept until the process ends.
#include "hosts/process_session.h"

#include "engine/card_session.h"
#include "platform/clock.h"
#include "platform/pcsc_lite_port.h"
#include "platform/settings.h"
#include "platform/shared_memory.h"
#include "ui/gtk/gtk_prompts.h"

namespace qvl {
namespace {

// The ports are members before the session, so they outlive it.
struct Process {
  PcscLitePort pcsc;
  PosixSharedStore shared;
  GtkPromptPort prompts;
  CardSession session{
      SessionPorts{
          .pcsc = &pcsc, .shared = &shared, .prompts = &prompts, .clock = &SystemClock::Instance()},
      Settings::LoadDeployed()};
};

// Before any browser call reaches the module.
__attribute__((constructor)) void CreateAtLoad() {
  ProcessSession();
}

}  // namespace

CardSession& ProcessSession() {
  static Process process;
  return process.session;
}

}  // namespace qvl
