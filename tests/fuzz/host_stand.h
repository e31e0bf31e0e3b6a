// What the host targets share: the process's card session, which the host
// shells reach through ProcessSession (defined in host_stand.cpp), on the
// fuzzed ports, and the page the control or plug-in is embedded in.
#pragma once

#include <cstdint>

#include "fuzz_stand.h"

namespace qvl::fuzz {

FuzzStand& ProcessStand();

// The bank's page, another site's, or a page without an address.
inline const char* PageUrl(uint8_t choice) {
  switch (choice % 3) {
    case 0:
      return kBankPage;
    case 1:
      return "https://elsewhere.example/page";
    default:
      return "";
  }
}

}  // namespace qvl::fuzz
