// The test variant of the plug-in module (npQVLATM_scripted): the product
// module with a scripted user in place of the GTK dialogs, and one more
// entry point through which a test in the same process reaches that user
// (its scripts, its card hook and what it was shown).
#pragma once

#include "ui/scripted/scripted_prompts.h"

namespace qvl::e2e {

inline constexpr const char kScriptedPromptsEntry[] = "QvlScriptedPrompts";
using ScriptedPromptsEntry = ScriptedPrompts* (*)();

}  // namespace qvl::e2e
