// The card jobs of the second-generation reader prompts, which the PIN and
// transaction operations hand to the prompt port, and what they share.
// A job reads the session's card handle and nothing else of it; what it
// learns it keeps for the operation that built it.
#pragma once

#include <cstdint>
#include <string>

#include "engine/card_link.h"
#include "engine/prompt_port.h"

namespace qvl {

inline constexpr uint16_t kStatusOk = 0x9000;
inline constexpr uint16_t kStatusReaderCancelled = 0x69F0;  // the user cancelled on the reader

// Shows the prompt through the session's prompt port; without a port it
// counts as cancelled and runs no job.
int32_t ShowReaderPrompt(CardSession& session, const ReaderPromptRequest& request);

// The result an exchange of a prompt's job gives: the PC/SC code when the
// exchange failed, the status word otherwise; on a transaction prompt the
// reader's 69 F0 reads as 5037 (the reader's own countdown ran out or the
// user cancelled on it).
int32_t PadResult(const CardExchange& exchange, ReaderPromptKind kind);

// A result that lets a transaction job go on: 0 (nothing was verified) or
// 90 00.
inline bool PadPassed(int32_t result) {
  return result == 0 || result == kStatusOk;
}

// The PIN prompt's job: on the pad reader the template the reader completes
// from its pad; with the PIN from the computer its VERIFY and, when
// changing, the write of the new PIN.
struct PinPadJob {
  int32_t reader_type = 0;
  const Apdu* pad_template = nullptr;  // kPadReader
  std::string pin;                     // kComputerPinReader
  std::string new_pin;
  bool change = false;

  ~PinPadJob();
  int32_t Run(const CardSession& session) const;
};

// A transaction prompt's job: with the PIN from the computer its VERIFY
// first (the detailed prompt on the pad reader sends the blank template, so
// that the reader asks for the PIN on its pad), then the transaction
// command. The last exchange is kept for the flow, which cuts the TAC from
// it.
struct TransactionPadJob {
  ReaderPromptKind kind = ReaderPromptKind::kShort;
  int32_t reader_type = 0;
  std::string pin;
  Apdu command;
  CardExchange last;
  bool sent = false;

  ~TransactionPadJob();
  int32_t Run(const CardSession& session);

 private:
  int32_t Send(const CardSession& session, const Apdu& apdu);
};

}  // namespace qvl
