// A PC/SC port whose card is the fuzzer: each transmit is answered with
// the next chunk of the input (a two-byte big-endian length, then that
// many bytes, at most what the engine accepts from a card). An input that
// has run out is a card that was pulled. It records what an invariant
// needs to know about the exchanges of the operation under way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/pcsc_port.h"
#include "fuzz_bytes.h"

namespace qvl::fuzz {

inline constexpr const char kFuzzReader[] = "Virtual PCD 00 00";

class FuzzPcsc : public PcscPort {
 public:
  explicit FuzzPcsc(FuzzBytes& input) : input_(input) {}

  // Forgets what the previous operation's exchanges showed.
  void BeginOperation() {
    verify_accepted = false;
    tac_answered = false;
    tac_data_length = 0;
  }

  // The reader's card as status queries see it; the scripted user moves it.
  bool card_present = true;
  // A VERIFY (instruction 20) was answered 90 00, or with an answer that
  // begins 66 02, during this operation.
  bool verify_accepted = false;
  // A compute-TAC (instruction E2) was answered, with this much data
  // before the status word.
  bool tac_answered = false;
  size_t tac_data_length = 0;
  size_t transmits = 0;

  int32_t EstablishContext(uint32_t scope, PcscContext* context) override;
  int32_t ReleaseContext(PcscContext context) override;
  int32_t ListReaders(PcscContext context, char* buffer, uint32_t* length) override;
  int32_t GetStatusChange(PcscContext context, uint32_t timeout_ms, ReaderStateQuery* states,
                          uint32_t count) override;
  int32_t Connect(PcscContext context, const char* reader, uint32_t share_mode,
                  uint32_t preferred_protocols, PcscHandle* card,
                  uint32_t* active_protocol) override;
  int32_t Transmit(PcscHandle card, uint32_t protocol, const uint8_t* command,
                   uint32_t command_length, uint8_t* response, uint32_t* response_length) override;
  int32_t Disconnect(PcscHandle card, uint32_t disposition) override;

 private:
  FuzzBytes& input_;
};

}  // namespace qvl::fuzz
