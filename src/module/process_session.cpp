// The product module's process: the card session with GTK dialogs.
#include "hosts/process_session.h"

#include "module/module_process.h"
#include "ui/gtk/gtk_prompts.h"

namespace qvl {
namespace {

using Process = ModuleProcess<GtkPromptPort>;
[[maybe_unused]] Process& created_at_load = Process::Instance();

}  // namespace

CardSession& ProcessSession() {
  return Process::Instance().session;
}

}  // namespace qvl
