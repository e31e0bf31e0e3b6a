// The PC/SC service's own words for a result code, for people (the
// support tool): pcsc-lite's on Linux, the system's message on Windows.
#pragma once

#include <cstdint>
#include <string>

namespace qvl {

std::string PcscErrorText(int32_t rc);

}  // namespace qvl
