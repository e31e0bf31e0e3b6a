// The running program's own path, as UTF-8 (what a manifest names), and
// the module this code is linked into kept loaded.
#pragma once

#include <string>

namespace qvl {

// Empty when Windows cannot tell it.
std::string OwnProgramPath();

// Keeps the module (DLL or program) that carries this code loaded until
// the process ends, whatever frees it.
void PinOwnModule();

}  // namespace qvl
