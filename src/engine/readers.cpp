#include "engine/readers.h"

#include <array>
#include <string>

#include "base/text_helpers.h"
#include "engine/card_commands.h"
#include "engine/card_connection.h"
#include "engine/card_link.h"
#include "engine/pin.h"
#include "engine/result_codes.h"

namespace qvl {

int32_t ConnectDriver(CardSession& session, int32_t host_kind) {
  if (static_cast<uint32_t>(host_kind) > 10) return session.RecordResult(kParameterError);
  session.HostKind = host_kind;
  PcscContext fresh = 0;
  int32_t raw = session.pcsc().EstablishContext(kScopeUser, &fresh);
  if (raw == 0) {
    // The replaced context is released: pcscd refuses a client's 201st
    // context, and a page may reconnect in every transaction.
    if (session.Context && *session.Context != fresh)
      session.pcsc().ReleaseContext(*session.Context);
    session.Context = fresh;
  }
  if (raw == kPlatformInvalidHandle) raw = kDriverHandle;
  return session.RecordResult(raw);
}

int32_t DisconnectDriver(CardSession& session) {
  return session.RecordResult(session.pcsc().ReleaseContext(session.Context.value_or(0)));
}

int32_t ListReadersName(CardSession& session) {
  std::array<char, kReaderListRoom> buffer{};
  uint32_t length = kReaderListRoom;
  const int32_t result = session.RecordResult(
      session.pcsc().ListReaders(session.Context.value_or(0), buffer.data(), &length));
  if (result != 0) return result;
  if (length == 0) {
    session.ReaderCount = -1;
    return 0;
  }
  if (length > kReaderListRoom) length = kReaderListRoom;
  // Names are cut at each zero byte; the list's final terminator yields one
  // more, empty, name, which is stored but not counted.
  int32_t n = 0;
  for (uint32_t i = 0; i < length;) {
    uint32_t end = i;
    while (end < length && buffer[end] != '\0') ++end;
    const std::string_view name(buffer.data() + i, end - i);
    i = end + 1;
    if (name.substr(0, 7) == "Rainbow") continue;
    if (n <= 9) session.Reader[static_cast<size_t>(n)] = std::string(name.substr(0, 1023));
    ++n;
  }
  session.ReaderCount = n - 1;
  return 0;
}

int32_t SetReaderType(CardSession& session, std::optional<std::string_view> text) {
  if (!text || text->size() > 10) return session.RecordResult(kParameterError);
  if (*text == "1" || *text == "2" || *text == "3") {
    session.ReaderType = (*text)[0] - '0';
    return 0;
  }
  return session.RecordResult(kReaderTypeInvalid);
}

int32_t CheckCardInsert(CardSession& session) {
  if (session.ReaderName.size() < 2) return session.RecordResult(kReaderNameInvalid);
  ReaderStateQuery state{ReaderNameForPcsc(session), kStateUnaware, 0};
  int32_t result = session.RecordResult(
      session.pcsc().GetStatusChange(session.Context.value_or(0), kCardInsertTimeoutMs, &state, 1));
  if (result == 0) {
    session.ReaderInsertFlag = (state.event_state & kStatePresent) != 0;
    return result;
  }
  if (result == kCardNotConnected || result == kNoService) {
    // The context is gone: pcsc-lite reports a context of a pcscd that has
    // since restarted as SCARD_E_NO_SERVICE (5001), and one adopted from
    // another process as an invalid handle (5021). Establish a new context
    // and reconnect the card; when pcscd is really down, ConnectDriver
    // reports that.
    ConnectDriver(session, session.HostKind);
    result = ConnectCard(session);
    // Only a reconnection that reached the card says the card is there.
    if (result == 0) session.ReaderInsertFlag = true;
    if (session.ReaderType == kOrdinaryReader) {
      session.AdoptSharedRecord();
      // Without a PIN verified before there is nothing to present again;
      // sending an empty PIN would only spend one of the card's tries.
      if (!session.VerifiedPin.empty()) result = VerifyPIN(session, session.VerifiedPin);
    }
  }
  return result;
}

int32_t CheckCardChange(CardSession& session) {
  // The exchange records the card's status itself; a failed exchange is
  // recorded here, so that ErrorInfo never tells of success beside it.
  const int32_t result = TransmitApdu(session, card_commands::kReadBinary16);
  if (result != 0) return session.RecordResult(result);
  if (session.ResponseLength <= 2) {
    session.CardChangeFlag = false;
    return 0;
  }
  const std::string card_no = HexField(ResponseData(session), 0, 16);
  if (session.CardNo.empty()) session.CardNo = card_no;
  session.CardChangeFlag = session.CardNo != card_no;
  return 0;
}

std::optional<bool> IsCardAbsent(CardSession& session, const std::string& reader) {
  if (!session.Context || session.ports().pcsc == nullptr) return std::nullopt;
  ReaderStateQuery state{reader, kStateUnaware, 0};
  if (session.pcsc().GetStatusChange(*session.Context, kInfiniteTimeout, &state, 1) != 0) {
    return std::nullopt;
  }
  return (state.event_state & kStatePresent) == 0;
}

}  // namespace qvl
