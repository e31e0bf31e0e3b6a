#include "engine/card_data.h"

#include <string>

#include "base/text_helpers.h"
#include "engine/card_commands.h"
#include "engine/card_link.h"
#include "engine/card_records.h"
#include "engine/result_codes.h"

namespace qvl {
namespace {

using card_records::Cut;

std::string Text(const CardSession& session, Cut cut) {
  return TextField(ResponseData(session), cut.offset, cut.length);
}

std::string Hex(const CardSession& session, Cut cut) {
  return HexField(ResponseData(session), cut.offset, cut.length);
}

// An entry is present unless its bytes are all spaces, all zero bytes or
// all '0'.
bool Present(const CardSession& session, Cut cut) {
  return ResponseHasData(session) &&
         !IsBlank16(SubText(ResponseData(session), cut.offset, cut.length));
}

}  // namespace

// Each record's values go to the session as soon as the card gave them: a
// read that fails part way keeps the resets it began with and what the
// records before the failing one gave, and the failure shows in the result
// and ErrorInfo. Only a whole read changes the counts, and only a whole
// basic data read publishes the shared record.

int32_t ReadBasicData(CardSession& session) {
  using namespace card_records;
  session.AccountNo.fill(kZeroAccount);
  int32_t present = 0;
  int32_t result = RecordedExchange(session, card_commands::kSelectBasicData);
  if (result != 0) return result;

  if ((result = RecordedExchange(session, card_commands::ReadRecord(1))) != 0) return result;
  if (ResponseHasData(session)) session.IssuerBankNo = Text(session, kIssuerBankNo);

  if ((result = RecordedExchange(session, card_commands::ReadRecord(2))) != 0) return result;
  if (ResponseHasData(session)) session.CardRemark = Hex(session, kCardRemark);

  for (int record = kFirstAccountRecord; record <= kBasicDataRecords; ++record) {
    result = RecordedExchange(session, card_commands::ReadRecord(static_cast<uint8_t>(record)));
    if (result != 0) return result;
    if (!Present(session, kAccountEntry)) continue;
    const size_t slot = static_cast<size_t>(record - kFirstAccountRecord);
    session.AccountNo[slot] = Text(session, kAccountEntry);
    if (slot == 0) session.MasterAccountNo = session.AccountNo[0];
    ++present;
  }

  if ((result = RecordedExchange(session, card_commands::kReadBinary16)) != 0) return result;
  if (ResponseHasData(session)) session.CardNo = Hex(session, kCardNumber);

  session.AccountCount = present;
  session.PublishSharedRecord();
  return 0;
}

int32_t ReadAuthInAcctNo(CardSession& session) {
  using namespace card_records;
  session.AuthInBankNo.fill(kZeroBankNo);
  session.AuthInAccountNo.fill(kZeroAccount);
  int32_t present = 0;
  int32_t result = RecordedExchange(session, card_commands::kSelectInbound);
  if (result != 0) return result;
  for (int record = 1; record <= kInboundRecords; ++record) {
    result = RecordedExchange(session, card_commands::ReadRecord(static_cast<uint8_t>(record)));
    if (result != 0) return result;
    if (!Present(session, kInboundAccountNo)) continue;
    const size_t slot = static_cast<size_t>(record - 1);
    session.AuthInBankNo[slot] = Text(session, kInboundBankNo);
    session.AuthInAccountNo[slot] = Text(session, kInboundAccountNo);
    ++present;
  }
  session.AuthInCount = present;
  return 0;
}

// Entries are not reset: each keeps its value until a read of its record
// returns data.
int32_t ReadTACLog(CardSession& session) {
  if (!session.PinVerified) return session.RecordResult(kPinNotVerified);
  int32_t result = RecordedExchange(session, card_commands::kSelectLog);
  if (result != 0) return result;
  for (int record = 1; record <= card_records::kLogRecords; ++record) {
    result = RecordedExchange(session, card_commands::ReadRecord(static_cast<uint8_t>(record)));
    if (result != 0) return result;
    if (ResponseHasData(session)) {
      session.TACLog[static_cast<size_t>(record - 1)] = BytesToHex(ResponseData(session));
    }
  }
  return 0;
}

}  // namespace qvl
