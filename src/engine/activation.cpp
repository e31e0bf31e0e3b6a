#include "engine/activation.h"

#include <array>
#include <string>

#include "base/text_helpers.h"
#include "engine/card_commands.h"
#include "engine/card_data.h"
#include "engine/card_link.h"
#include "engine/card_records.h"
#include "engine/pin.h"
#include "engine/result_codes.h"
#include "engine/transaction_common.h"

namespace qvl {
namespace {

using transaction::In;
using transaction::Width;

const transaction::Step kActivationInputs[] = {
    Width(In::kFdId, 8, kFdIdInvalid), Width(In::kFdChkCode, 8, kFdChkCodeInvalid),
    Width(In::kPCode, 4, kPCodeInvalid), Width(In::kServerDateTime, 14, kServerDateTimeInvalid)};
const In kActivationRecord[] = {In::kPCode, In::kCardAccount0, In::kFdId, In::kFdChkCode,
                                In::kServerDateTime};
constexpr uint8_t kActivationRecordLength = 50;

constexpr card_records::Cut kRandom{0, 8};
// Record 2 of the basic data file as written back: its 30 bytes after the
// record's first two, with the activation byte marked.
constexpr size_t kRecord2Length = 30;
constexpr uint8_t kSecondKindActiveMark = 0xD6;

struct ActivationRow {
  int32_t state;
  const char* is_active;
  int32_t card_type;
};
// What CardActiveState, set at connection, says about the card.
constexpr ActivationRow kActivationRows[] = {{1, "N", 1}, {2, "N", 2}, {3, "Y", 1}, {4, "Y", 2}};
constexpr ActivationRow kNotOwnCard{0, "Y", 3};

// The card's answer does not begin 90 00 (tested as the card's own rule
// has it: neither byte matches). The exchange counts a response beginning
// 66 02 as success, so this is looked at after the exchange.
bool RefusedByCard(const CardSession& session) {
  const auto bytes = LeadingBytes(session);
  return bytes[0] != 0x90 && bytes[1] != 0x00;
}

// A write the card did not take: the card's status is the result.
int32_t CheckWritten(CardSession& session) {
  if (!RefusedByCard(session)) return 0;
  const auto bytes = LeadingBytes(session);
  return session.RecordResult(bytes[0] * 256 + bytes[1]);
}

// Second kind: the activation byte of record 2 of the basic data file, the
// file connection reads it from.
int32_t MarkSecondKind(CardSession& session) {
  int32_t result = RecordedExchange(session, card_commands::kSelectBasicData);
  if (result != 0) return result;
  if ((result = RecordedExchange(session, card_commands::ReadRecord(2))) != 0) return result;
  std::array<uint8_t, kRecord2Length> body{};
  const auto data = ResponseData(session);
  for (size_t i = 0; i < body.size() && 2 + i < data.size(); ++i) body[i] = data[2 + i];
  body[card_records::kActivationKindByte - 2] = kSecondKindActiveMark;
  if ((result = RecordedExchange(session, {0x00, 0xD2, 0x02, 0x04, body})) != 0) return result;
  return CheckWritten(session);
}

// First kind: the 4 bytes of record 1 of file 0002, given by the page as 8
// hexadecimal digits in ServerDateTime.
int32_t MarkFirstKind(CardSession& session) {
  int32_t result = RecordedExchange(session, card_commands::kSelectActivation);
  if (result != 0) return result;
  if (session.ServerDateTime.size() != 8) return session.RecordResult(kServerDateTimeInvalid);
  std::array<uint8_t, 4> marks{};
  HexToBytes(session.ServerDateTime, static_cast<int>(marks.size()), marks.data());
  if ((result = RecordedExchange(session, {0x00, 0xD2, 0x01, 0x04, marks})) != 0) return result;
  return CheckWritten(session);
}

}  // namespace

int32_t DoActiveTAC(CardSession& session) {
  int32_t result = ReadBasicData(session);
  if (result != 0) return result;
  if ((result = transaction::RunSteps(session, kActivationInputs)) != 0) return result;
  const std::string record = transaction::BuildRecord(session, kActivationRecord);
  if ((result = transaction::SendComputeTac(session, record, kActivationRecordLength)) != 0 ||
      (result = transaction::RequireResponseData(session, transaction::kTacResponseEnd)) != 0) {
    return result;
  }
  // The card has computed its TAC and counted it: the page sees both at
  // once, also when the random number that follows is refused.
  const auto response = ResponseData(session);
  session.IccSeqNo =
      TextField(response, transaction::kIccSeqNo.offset, transaction::kIccSeqNo.length);
  // The activation TAC goes to the page as the card gave it.
  session.EncTAC = HexField(response, transaction::kCardTac.offset, transaction::kCardTac.length);
  if ((result = RecordedExchange(session, card_commands::kGetCardRandom)) != 0 ||
      (result = transaction::RequireResponseData(session, kRandom.offset + kRandom.length)) != 0) {
    return result;
  }
  session.RandomNo = HexField(ResponseData(session), kRandom.offset, kRandom.length);
  return 0;
}

int32_t CheckCardActive(CardSession& session) {
  ActivationRow row = kNotOwnCard;
  for (const ActivationRow& candidate : kActivationRows) {
    if (candidate.state == session.CardActiveState) row = candidate;
  }
  session.CardIsActive = row.is_active;
  session.CardType = row.card_type;
  return 0;
}

int32_t SetCardActive(CardSession& session) {
  // The key's 8 bytes; a shorter Key reads '0' past its end, never beyond.
  std::array<uint8_t, 8> key{};
  HexToBytes(session.Key, static_cast<int>(key.size()), key.data());
  int32_t result = RecordedExchange(session, card_commands::AuthenticateKey(key));
  SecureWipe(key.data(), key.size());
  if (result != 0) return result;
  if (RefusedByCard(session)) return session.RecordResult(kKeyAuthError);

  if (session.CardActiveState == 2) {
    result = MarkSecondKind(session);
  } else if (session.CardActiveState == 1) {
    result = MarkFirstKind(session);
  }
  if (result != 0) return result;
  result = ChangePIN(session, session.VerifiedPin, session.fNewPin);
  session.CardActiveState = 0;
  return result;
}

}  // namespace qvl
