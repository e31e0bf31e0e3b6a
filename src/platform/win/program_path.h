// The running program's own path, as UTF-8 (what a manifest names).
#pragma once

#include <string>

namespace qvl {

// Empty when Windows cannot tell it.
std::string OwnProgramPath();

}  // namespace qvl
