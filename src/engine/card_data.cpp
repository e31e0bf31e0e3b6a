#include "engine/card_data.h"

#include <array>
#include <optional>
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

// Each read gathers what the card says first and hands it to the session
// only once every record was read: a read that fails part way leaves
// nothing of the card it was reading, so no output looks like a fresh
// success next to the error.

int32_t ReadBasicData(CardSession& session) {
  using namespace card_records;
  session.AccountNo.fill(kZeroAccount);
  std::optional<std::string> issuer, remark, card_no, master;
  std::array<std::string, 8> accounts;
  accounts.fill(kZeroAccount);
  int32_t present = 0;
  int32_t result = RecordedExchange(session, card_commands::kSelectBasicData);
  if (result != 0) return result;

  if ((result = RecordedExchange(session, card_commands::ReadRecord(1))) != 0) return result;
  if (ResponseHasData(session)) issuer = Text(session, kIssuerBankNo);

  if ((result = RecordedExchange(session, card_commands::ReadRecord(2))) != 0) return result;
  if (ResponseHasData(session)) remark = Hex(session, kCardRemark);

  for (int record = kFirstAccountRecord; record <= kBasicDataRecords; ++record) {
    result = RecordedExchange(session, card_commands::ReadRecord(static_cast<uint8_t>(record)));
    if (result != 0) return result;
    if (!Present(session, kAccountEntry)) continue;
    const size_t slot = static_cast<size_t>(record - kFirstAccountRecord);
    accounts[slot] = Text(session, kAccountEntry);
    if (slot == 0) master = accounts[0];
    ++present;
  }

  if ((result = RecordedExchange(session, card_commands::kReadBinary16)) != 0) return result;
  if (ResponseHasData(session)) card_no = Hex(session, kCardNumber);

  if (issuer) session.IssuerBankNo = std::move(*issuer);
  if (remark) session.CardRemark = std::move(*remark);
  if (master) session.MasterAccountNo = std::move(*master);
  if (card_no) session.CardNo = std::move(*card_no);
  session.AccountNo = std::move(accounts);
  session.AccountCount = present;
  session.PublishSharedRecord();
  return 0;
}

int32_t ReadAuthInAcctNo(CardSession& session) {
  using namespace card_records;
  session.AuthInBankNo.fill(kZeroBankNo);
  session.AuthInAccountNo.fill(kZeroAccount);
  std::array<std::string, 8> banks, accounts;
  banks.fill(kZeroBankNo);
  accounts.fill(kZeroAccount);
  int32_t present = 0;
  int32_t result = RecordedExchange(session, card_commands::kSelectInbound);
  if (result != 0) return result;
  for (int record = 1; record <= kInboundRecords; ++record) {
    result = RecordedExchange(session, card_commands::ReadRecord(static_cast<uint8_t>(record)));
    if (result != 0) return result;
    if (!Present(session, kInboundAccountNo)) continue;
    const size_t slot = static_cast<size_t>(record - 1);
    banks[slot] = Text(session, kInboundBankNo);
    accounts[slot] = Text(session, kInboundAccountNo);
    ++present;
  }
  session.AuthInBankNo = std::move(banks);
  session.AuthInAccountNo = std::move(accounts);
  session.AuthInCount = present;
  return 0;
}

int32_t ReadTACLog(CardSession& session) {
  if (!session.PinVerified) return session.RecordResult(kPinNotVerified);
  std::array<std::optional<std::string>, card_records::kLogRecords> entries;
  int32_t result = RecordedExchange(session, card_commands::kSelectLog);
  if (result != 0) return result;
  for (int record = 1; record <= card_records::kLogRecords; ++record) {
    result = RecordedExchange(session, card_commands::ReadRecord(static_cast<uint8_t>(record)));
    if (result != 0) return result;
    if (ResponseHasData(session)) {
      entries[static_cast<size_t>(record - 1)] = BytesToHex(ResponseData(session));
    }
  }
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i]) session.TACLog[i] = std::move(*entries[i]);
  }
  return 0;
}

}  // namespace qvl
