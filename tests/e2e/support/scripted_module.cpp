// The test variant's process: the card session with the scripted user.
#include "scripted_module.h"

#include "hosts/process_session.h"
#include "module/module_process.h"

namespace qvl {
namespace {

using Process = ModuleProcess<ScriptedPrompts>;
[[maybe_unused]] Process& created_at_load = Process::Instance();

}  // namespace

CardSession& ProcessSession() {
  return Process::Instance().session;
}

}  // namespace qvl

extern "C" __attribute__((visibility("default"))) qvl::ScriptedPrompts* QvlScriptedPrompts() {
  return &qvl::ModuleProcess<qvl::ScriptedPrompts>::Instance().prompts;
}
