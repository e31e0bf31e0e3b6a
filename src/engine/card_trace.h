// The card trace: what a support engineer may see of each exchange with the
// card, handed to a trace port (the platform writes it to a file). What is
// shown is decided here, once, for every writer: the header, the file and
// application identifiers a SELECT names, lengths and status words. The
// data of any other command, of every secret command whatever its
// instruction, and of every response is given as its length only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace qvl {

class Apdu;
struct CardExchange;

// One exchange as the trace may show it.
struct TracedExchange {
  int32_t rc = 0;                                  // the exchange's PC/SC code; 0: answered
  std::array<uint8_t, 4> header{};                 // CLA INS P1 P2
  size_t data_length = 0;                          // bytes of command data (Lc)
  std::optional<std::vector<uint8_t>> shown_data;  // the data, only where it may be shown
  uint32_t response_length = 0;                    // bytes answered, status word included
  std::optional<uint16_t> status;                  // none without an answer

  // The response's data without the status word: only ever a length.
  uint32_t response_data_length() const { return response_length > 2 ? response_length - 2 : 0; }
};

// What the trace shows of one exchange of command.
TracedExchange TraceOf(const Apdu& command, const CardExchange& exchange);

// The trace port: one call per exchange with the card.
class CardTrace {
 public:
  virtual ~CardTrace() = default;
  virtual void Record(const TracedExchange& exchange) = 0;
};

}  // namespace qvl
