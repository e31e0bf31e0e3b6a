/*
 * Carries a command APDU to the card over PC/SC and gives the outcome as a CardExchange value.
 * Exchange sends it and splits off the status word, ExchangeApdu adds the trace, and TransmitApdu
 * copies the answer into ResponseBuffer and shSW12. TransmitApdu then maps the status word through
 * RecordResult. Response bytes of every exchange, and the data of secret commands, are wiped when
 * the values go.
 */
#include "engine/card_link.h"

#include "base/text_helpers.h"
#include "engine/card_trace.h"
#include "engine/result_codes.h"

namespace qvl {

void Apdu::Wipe() {
  SecureWipe(bytes_.data(), bytes_.size());
}

CardExchange::~CardExchange() {
  SecureWipe(response.data(), response.size());
}

namespace {

// Whether an exchange reaches PC/SC at all.
bool HasCardLink(const CardSession& session) {
  // Both an open card handle and a PC/SC port are required, so a session with either missing fails
  // here before anything is dereferenced.
  return session.Card && session.ports().pcsc != nullptr;
}

CardExchange Exchange(const CardSession& session, const Apdu& command) {
  CardExchange exchange;
  if (!HasCardLink(session)) {
    exchange.rc = kPlatformInvalidHandle;
    return exchange;
  }
  const auto bytes = command.bytes();
  // Goes in as the buffer's capacity and comes back as the number of bytes PC/SC wrote.
  uint32_t length = kResponseMax;
  exchange.rc = session.ports().pcsc->Transmit(*session.Card, session.ActiveProtocol, bytes.data(),
                                               static_cast<uint32_t>(bytes.size()),
                                               exchange.response.data(), &length);
  if (!exchange.answered()) return exchange;
  // One byte or none cannot hold SW1 SW2, so the exchange is turned into a failure and the buffer
  // is zeroed, leaving no partial answer behind.
  if (length < 2) {
    exchange.rc = AsResult(kScardUnexpected);
    exchange.response.fill(0);
    return exchange;
  }
  // The status word is the last two bytes kept. A response ending 90 00 gives status 0x9000, and
  // 61 10 gives 0x6110.
  exchange.length = std::min<uint32_t>(length, kResponseMax);
  const auto response = exchange.Response();
  exchange.status =
      static_cast<uint16_t>(response[exchange.length - 2] << 8 | response[exchange.length - 1]);
  return exchange;
}

}  // namespace

CardExchange ExchangeApdu(const CardSession& session, const Apdu& command) {
  CardExchange exchange = Exchange(session, command);
  // Only what reached PC/SC is traced: without a card handle nothing did.
  if (CardTrace* trace = session.ports().trace; trace != nullptr && HasCardLink(session)) {
    trace->Record(TraceOf(command, exchange));
  }
  return exchange;
}

void KeepResponse(CardSession& session, const CardExchange& exchange) {
  if (!exchange.answered()) return;
  std::copy_n(exchange.response.begin(), exchange.length, session.ResponseBuffer.begin());
  session.ResponseLength = exchange.length;
}

int32_t TransmitApdu(CardSession& session, const Apdu& command) {
  const CardExchange exchange = ExchangeApdu(session, command);
  if (!exchange.answered()) return exchange.rc;
  KeepResponse(session, exchange);
  const uint8_t status[2] = {static_cast<uint8_t>(exchange.status >> 8),
                             static_cast<uint8_t>(exchange.status & 0xFF)};
  session.shSW12 = BytesToHex(status);
  // A response starting 66 02 returns 0 without calling RecordResult here, though shSW12 and
  // ResponseBuffer are already updated.
  if (LeadingBytes(exchange.Response()) == std::array<uint8_t, 2>{0x66, 0x02}) return 0;
  if (!IsStatusWord(exchange.status)) return session.RecordResult(AsResult(kScardUnexpected));
  return session.RecordResult(exchange.status);
}

std::array<uint8_t, 2> LeadingBytes(std::span<const uint8_t> response) {
  return {response.size() > 0 ? response[0] : uint8_t{0},
          response.size() > 1 ? response[1] : uint8_t{0}};
}

}  // namespace qvl
