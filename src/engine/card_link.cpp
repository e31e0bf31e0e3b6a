#include "engine/card_link.h"

#include <algorithm>
#include <array>

#include "engine/result_codes.h"
#include "engine/text_helpers.h"

namespace qvl {

int32_t TransmitApdu(CardSession& session, const ApduText& apdu) {
  // ResponseLength keeps describing ResponseBuffer: a failed exchange
  // leaves both as they were.
  auto& command = session.CommandBuffer;
  command.fill(0);

  size_t length = 0;
  auto put = [&](std::string_view hex, int count) {
    length += static_cast<size_t>(HexToBytes(hex, count, command.data() + length));
  };
  put(apdu.cla, 1);
  put(apdu.ins, 1);
  put(apdu.p1, 1);
  put(apdu.p2, 1);
  if (apdu.lc) {
    put(*apdu.lc, 1);
    const int data_length = command[length - 1];
    put(apdu.data.value_or(std::string_view{}), data_length);
  }
  if (apdu.le) put(*apdu.le, 1);

  // Receive into a scratch buffer so a failed exchange leaves the previous
  // response in place.
  std::array<uint8_t, kResponseMax> received{};
  uint32_t received_length = kResponseMax;
  const int32_t rc = session.Card
                         ? session.pcsc().Transmit(*session.Card, session.ActiveProtocol,
                                                   command.data(), static_cast<uint32_t>(length),
                                                   received.data(), &received_length)
                         : kPlatformInvalidHandle;
  SecureWipe(command.data(), command.size());
  if (rc != 0) {
    SecureWipe(received.data(), received.size());
    return rc;
  }
  if (received_length > kResponseMax) received_length = kResponseMax;
  std::copy_n(received.begin(), received_length, session.ResponseBuffer.begin());
  session.ResponseLength = received_length;
  SecureWipe(received.data(), received.size());

  // A response shorter than the status word reads its missing bytes as zero.
  const auto response = Response(session);
  const uint8_t sw1 = received_length >= 2 ? response[received_length - 2] : 0;
  const uint8_t sw2 = received_length >= 1 ? response[received_length - 1] : 0;
  const uint8_t status[2] = {sw1, sw2};
  session.shSW12 = BytesToHex(status);
  if (LeadingBytes(session) == std::array<uint8_t, 2>{0x66, 0x02}) return 0;
  return session.RecordResult(sw1 * 256 + sw2);
}

std::array<uint8_t, 2> LeadingBytes(const CardSession& session) {
  const auto response = Response(session);
  return {response.size() > 0 ? response[0] : uint8_t{0},
          response.size() > 1 ? response[1] : uint8_t{0}};
}

}  // namespace qvl
