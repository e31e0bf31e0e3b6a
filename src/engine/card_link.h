// The one routine through which card operations exchange a command APDU
// with the card, and the connection operations built on it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "engine/card_session.h"

namespace qvl {

// A command as hexadecimal texts: CLA, INS, P1, P2, then optionally Lc with
// its data, then optionally Le.
struct ApduText {
  std::string_view cla, ins, p1, p2;
  std::optional<std::string_view> lc;
  std::optional<std::string_view> data;
  std::optional<std::string_view> le;
};

// Sends the command on the held card handle. Returns 0 on success, the raw
// PC/SC code when the exchange itself failed (nothing recorded, ResponseBuffer
// and shSW12 unchanged), otherwise RecordResult of the status word (66 02 in
// the first two bytes counts as success without recording). The command
// buffer is wiped afterwards: it may have carried a PIN.
int32_t TransmitApdu(CardSession& session, const ApduText& apdu);

// The response of the last successful exchange (at most 272 bytes),
// status word included.
inline std::span<const uint8_t> Response(const CardSession& session) {
  return {session.ResponseBuffer.data(), session.ResponseLength};
}

// The data of the last response, status word excluded: what record fields
// are cut from. A field beyond it reads as zero bytes (the cutting helpers
// never read past the span), so a short record can neither leak its status
// word into a field nor make a read run past what the card sent.
inline std::span<const uint8_t> ResponseData(const CardSession& session) {
  const uint32_t length = session.ResponseLength > 2 ? session.ResponseLength - 2 : 0;
  return {session.ResponseBuffer.data(), length};
}

// One exchange whose outcome is recorded as the operation's result (result
// code and ErrorInfo).
inline int32_t RecordedExchange(CardSession& session, const ApduText& apdu) {
  return session.RecordResult(TransmitApdu(session, apdu));
}

// The first two bytes of the last response, zero where it is shorter.
std::array<uint8_t, 2> LeadingBytes(const CardSession& session);

// True when the last response carried data besides the status word.
inline bool ResponseHasData(const CardSession& session) {
  return session.ResponseLength > 2;
}

}  // namespace qvl
