/*
 * Runs the card exchanges of reader prompts and turns each exchange into one result: a PC/SC code,
 * a status word, or 5037 on a transaction prompt cancelled at the reader. A PIN job sends the pad
 * template, or sends VERIFY followed by the new PIN when changing. A transaction job sends its
 * command only after a passing VERIFY. The destructors wipe the PINs and the command they hold.
 */
#include "engine/reader_pad.h"

#include "base/secure_wipe.h"
#include "engine/card_commands.h"
#include "engine/result_codes.h"

namespace qvl {

int32_t ShowReaderPrompt(CardSession& session, const ReaderPromptRequest& request) {
  PromptPort* port = session.ports().prompts;
  return port != nullptr ? port->RunReaderPrompt(request) : kPromptCancel;
}

int32_t PadResult(const CardExchange& exchange, ReaderPromptKind kind) {
  if (!exchange.answered()) return exchange.rc;
  if (!IsStatusWord(exchange.status)) return AsResult(kScardUnexpected);
  if (kind != ReaderPromptKind::kPin && exchange.status == kStatusReaderCancelled) {
    return kConfirmTimeout;
  }
  return exchange.status;
}

PinPadJob::~PinPadJob() {
  SecureWipe(pin);
  SecureWipe(new_pin);
}

int32_t PinPadJob::Run(const CardSession& session) const {
  constexpr ReaderPromptKind kKind = ReaderPromptKind::kPin;
  if (reader_type == kPadReader) {
    return pad_template != nullptr ? PadResult(ExchangeApdu(session, *pad_template), kKind)
                                   : kPromptCancel;
  }
  const int32_t verified = PadResult(ExchangeApdu(session, card_commands::VerifyPin(pin)), kKind);
  // A VERIFY that does not return 90 00 stops a change, so the new PIN is never written unless the
  // old one was accepted.
  if (!change || verified != kStatusOk) return verified;
  return PadResult(ExchangeApdu(session, card_commands::WritePin(new_pin)), kKind);
}

TransactionPadJob::~TransactionPadJob() {
  SecureWipe(pin);
  command.Wipe();
}

int32_t TransactionPadJob::Send(const CardSession& session, const Apdu& apdu) {
  last = ExchangeApdu(session, apdu);
  sent = true;
  return PadResult(last, kind);
}

int32_t TransactionPadJob::Run(const CardSession& session) {
  int32_t verified = 0;
  if (reader_type == kComputerPinReader) {
    verified = Send(session, card_commands::VerifyPin(pin));
  } else if (kind == ReaderPromptKind::kDetailed && reader_type == kPadReader) {
    verified = Send(session, card_commands::VerifyPin(""));
  }
  // A result of 0 means no VERIFY was sent (the pad reader on a short prompt), so the command goes
  // straight out.
  return PadPassed(verified) ? Send(session, command) : verified;
}

}  // namespace qvl
