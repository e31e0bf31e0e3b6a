#include "engine/card_connection.h"

#include <algorithm>

#include "base/text_helpers.h"
#include "engine/card_commands.h"
#include "engine/card_link.h"
#include "engine/card_records.h"
#include "engine/result_codes.h"

namespace qvl {
namespace {

bool HoldsHomeIssuer(const CardSession& session) {
  const std::string& home = session.settings().home_issuer_bank_no;
  // Without the setting no card counts as the bank's own.
  const auto issuer = card_records::kIssuerBankNo;
  return !home.empty() && SubText(ResponseData(session), issuer.offset, issuer.length) == home;
}

bool ResponseBeginsWith9000(const CardSession& session) {
  return LeadingBytes(session) == std::array<uint8_t, 2>{0x90, 0x00};
}

// The application was already selected: SELECT 1001 answered 90 00.
int32_t ConnectOnSelectedApplication(CardSession& session) {
  int32_t result = RecordedExchange(session, card_commands::ReadRecord(1));
  if (result != 0) return result;
  if (!HoldsHomeIssuer(session)) {
    session.PublishSharedRecord();
    return 0;
  }
  if ((result = RecordedExchange(session, card_commands::kSelectActivation)) != 0) return result;
  if ((result = RecordedExchange(session, card_commands::ReadRecord(1))) != 0) return result;
  const auto marks = SubText(ResponseData(session), card_records::kActivationMarks.offset,
                             card_records::kActivationMarks.length);
  session.CardActiveState = marks == std::string(marks.size(), '\0') ? 1 : 3;
  return 0;
}

int32_t ConnectSelectingApplication(CardSession& session) {
  int32_t result = RecordedExchange(session, card_commands::kSelectApplication);
  if (result != 0) return result;
  if ((result = RecordedExchange(session, card_commands::kSelectBasicData)) != 0) return result;
  if ((result = RecordedExchange(session, card_commands::ReadRecord(1))) != 0) return result;
  if (!HoldsHomeIssuer(session)) {
    session.PublishSharedRecord();
    return 0;
  }
  if ((result = RecordedExchange(session, card_commands::ReadRecord(2))) != 0) return result;
  const uint8_t kind =
      static_cast<uint8_t>(SubText(ResponseData(session), card_records::kActivationKindByte, 1)[0]);
  session.CardActiveState = kind == 0xD4 || kind == 0xE5 ? 2 : 4;
  return 0;
}

}  // namespace

std::string ReaderNameForPcsc(const CardSession& session) {
  return session.ReaderName.substr(0, kReaderNameMax);
}

int32_t ConnectCard(CardSession& session) {
  session.CardActiveState = 0;
  if (session.ReaderName.size() < 2) return session.RecordResult(kReaderNameInvalid);

  const std::string reader = ReaderNameForPcsc(session);
  PcscHandle card = session.Card.value_or(0);
  const int32_t rc =
      session.pcsc().Connect(session.Context.value_or(0), reader.c_str(), kShareExclusive,
                             kProtocolT1, &card, &session.ActiveProtocol);
  if (rc == 0) {
    session.Card = card;
    session.CardConnectedHere = true;
  }
  int32_t result;
  if (rc == AsResult(kScardRemovedCard)) {
    session.SetErrorInfo(kCardNotInsertedMessage);
    result = kCardNotInserted;
  } else {
    result = session.RecordResult(rc);
  }
  // With no connection of this process there is nothing to run the card commands
  // on, and the connect's own reason (card not inserted, reader unknown,
  // card locked by another process) is the one to report.
  if (rc != 0 && !session.CardConnectedHere) return result;
  // Otherwise the sequence goes on whatever the connect returned: after a
  // sharing violation it runs on the connection this process already holds,
  // and each step's recorded result replaces the connect's.
  TransmitApdu(session, card_commands::kSelectBasicData);
  return ResponseBeginsWith9000(session) ? ConnectOnSelectedApplication(session)
                                         : ConnectSelectingApplication(session);
}

int32_t DisconnectCard(CardSession& session) {
  const int32_t rc = session.pcsc().Disconnect(session.Card.value_or(0), kEjectCard);
  if (rc == 0) session.CardConnectedHere = false;
  return session.RecordResult(rc);
}

}  // namespace qvl
