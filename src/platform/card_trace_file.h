// The card trace as a file, for a support engineer who sets QVLATM_TRACE:
// one line per exchange with the card, appended. The file is created
// private (0600 on Linux; on Windows a DACL for the user alone), never
// reached through a symbolic link (a reparse point on Windows), and must be
// a regular file. A line is the time (UTC), then what the engine lets a
// trace show (engine/card_trace.h), nothing more (docs/doctor.md):
//
//   <time> rc=00000000 header=00A40400 data=A000000172950001 resp=2 resp-data=none sw=9000
//   <time> rc=00000000 header=00200010 data=<8 bytes masked> resp=2 resp-data=none sw=9000
//   <time> rc=80100069 header=00B20104 data=none resp=0 resp-data=none sw=none
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/card_trace.h"

namespace qvl {

inline constexpr const char* kTraceEnv = "QVLATM_TRACE";

class CardTraceFile : public CardTrace {
 public:
  // The file at path opened for appending (created when missing); none,
  // with the reason in *error, when it cannot be or is no regular file.
  static std::unique_ptr<CardTraceFile> Open(const std::string& path, std::string* error);

  CardTraceFile(const CardTraceFile&) = delete;
  CardTraceFile& operator=(const CardTraceFile&) = delete;
  ~CardTraceFile() override;

  // Appends the exchange's line with the time (UTC) in front.
  void Record(const TracedExchange& exchange) override;

 private:
  // A file descriptor on Linux, a HANDLE on Windows.
  explicit CardTraceFile(intptr_t file) : file_(file) {}
  intptr_t file_;
};

// The line of an exchange after its time: what the trace shows of it.
std::string TraceLine(const TracedExchange& exchange);

// The trace $QVLATM_TRACE names, or none when it is not set. A trace that
// cannot be opened is said once on stderr, by its path, and the card
// session works on without one.
std::unique_ptr<CardTrace> OpenTraceFromEnvironment();

}  // namespace qvl
