// The sealing reference lives with the shared test doubles; the GUI tests
// still reach it by this name.
#pragma once

#include "support/sealing.h"

namespace qvl::testing {
using testing_support::SealHex;
}  // namespace qvl::testing
