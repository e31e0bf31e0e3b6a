// The PC/SC service of this platform as the doctor reaches it, names it and
// advises about it: pcscd on Linux, the Smart Card service on Windows.
#pragma once

#include <memory>
#include <string_view>

#include "engine/pcsc_port.h"

namespace qvl::doctor {

struct PcscServiceWords {
  std::string_view topic;               // the service check's topic
  std::string_view name;                // the service in a sentence
  std::string_view no_reader_advice;    // it sees no reader
  std::string_view list_failed_advice;  // it could not list them
};

extern const PcscServiceWords kPcscService;

// The platform's PC/SC port: pcsc-lite, or WinSCard.
std::unique_ptr<PcscPort> PlatformPcscPort();

}  // namespace qvl::doctor
