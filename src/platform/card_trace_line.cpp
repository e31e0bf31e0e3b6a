// The trace line of an exchange and the trace the environment names: one
// source for both platforms (the file itself is each platform's own).
#include <cinttypes>
#include <cstdio>

#include "base/text_helpers.h"
#include "platform/card_trace_file.h"
#include "platform/process_text.h"

namespace qvl {
namespace {

// Only a length is ever shown: 0 gives "none" and 8 gives "<8 bytes masked>".
std::string Masked(size_t length) {
  return length == 0 ? "none" : "<" + std::to_string(length) + " bytes masked>";
}

}  // namespace

std::string TraceLine(const TracedExchange& exchange) {
  char rc[16];
  // Prints the code's unsigned bits as eight uppercase hex digits, so a negative code such as
  // 0x80100069 reads 80100069. The 16-byte buffer holds the eight digits and the terminator.
  std::snprintf(rc, sizeof rc, "%08" PRIX32, static_cast<uint32_t>(exchange.rc));
  std::string line = std::string("rc=") + rc + " header=" + BytesToHex(exchange.header) + " data=";
  // Data bytes appear only when the exchange offers shown_data; otherwise only their count is
  // shown.
  line += exchange.shown_data ? BytesToHex(*exchange.shown_data) : Masked(exchange.data_length);
  line += " resp=" + std::to_string(exchange.response_length) +
          " resp-data=" + Masked(exchange.response_data_length()) + " sw=";
  if (exchange.status) {
    // The status word is split high byte first: 0x9000 becomes bytes 90 00 and prints as 9000.
    const uint8_t status[2] = {static_cast<uint8_t>(*exchange.status >> 8),
                               static_cast<uint8_t>(*exchange.status & 0xFF)};
    line += BytesToHex(status);
  } else {
    line += "none";
  }
  return line;
}

std::unique_ptr<CardTrace> OpenTraceFromEnvironment() {
  const std::optional<std::string> path = EnvironmentValue(kTraceEnv);
  // An unset or empty variable means no trace at all.
  if (!path || path->empty()) return nullptr;
  std::string error;
  std::unique_ptr<CardTraceFile> trace = CardTraceFile::Open(*path, &error);
  // A failed open is only reported. The null return lets the session run without a trace.
  if (!trace) {
    std::fprintf(stderr, "quorvel-atm: the card trace %s cannot be opened (%s); no trace kept\n",
                 path->c_str(), error.c_str());
  }
  return trace;
}

}  // namespace qvl
