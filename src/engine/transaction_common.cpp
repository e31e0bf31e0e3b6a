/*
 * Supplies the pieces each transaction flow is built from. Text maps each In to the session field
 * that holds it, and RunSteps checks inputs and opens the session key in the order a flow lists
 * them. BuildRecord joins the field texts into the record. SendComputeTac sends that record to the
 * card, and RequireResponseData guards the response the TAC is cut from.
 */
#include "engine/transaction_common.h"

#include "engine/card_commands.h"
#include "engine/card_link.h"
#include "engine/protected_store.h"
#include "engine/transaction_flows.h"

namespace qvl::transaction {

const std::string& Text(const CardSession& s, In input) {
  switch (input) {
    case In::kPCode:
      return s.PCode;
    case In::kFdId:
      return s.FdId;
    case In::kFdChkCode:
      return s.FdChkCode;
    case In::kAccountNo:
      return s.AccountNoInput;
    case In::kAmount:
      return s.Amount;
    case In::kInBankNo:
      return s.InBankNo;
    case In::kServerDateTime:
      return s.ServerDateTime;
    case In::kInAccountNo:
      return s.InAccountNo;
    case In::kFeeType:
      return s.FeeType;
    case In::kFeeName:
      return s.FeeName;
    case In::kKind:
      return s.Kind;
    case In::kAccountName:
      return s.AccountName;
    case In::kMerchantId:
      return s.MerchantId;
    case In::kTxnType:
      return s.TxnType;
    case In::kChannel:
      return s.Channel;
    case In::kCardAccount0:
      return s.AccountNo[0];
  }
  // Reached only with a value outside the enum, which then maps to PCode.
  return s.PCode;
}

namespace {

bool Passes(CardSession& session, const Step& step) {
  const std::string& text = Text(session, step.input);
  switch (step.op) {
    case Op::kWidth:
      // An exact byte count, so a 14-wide Amount of 13 or 15 characters fails alike.
      return text.size() == step.width;
    case Op::kNonEmpty:
      return !text.empty();
    case Op::kAccountOnCard:
      return CheckAccountOnCard(session, text);
    case Op::kAccountIfKind2:
      // Any Kind other than "2", empty included, passes without looking at the card's accounts.
      return session.Kind != "2" || CheckAccountOnCard(session, text);
    case Op::kOpenByNono:
    case Op::kOpenByFixedKey:
      // RunSteps handles the key-opening ops before Passes is called; this case only completes the
      // switch.
      return true;
  }
  return false;
}

}  // namespace

int32_t RunSteps(CardSession& session, std::span<const Step> steps) {
  for (const Step& step : steps) {
    if (step.op == Op::kOpenByNono || step.op == Op::kOpenByFixedKey) {
      const int32_t opened = step.op == Op::kOpenByNono ? OpenSessionKeyByNono(session)
                                                        : OpenSessionKeyByFixedKey(session);
      // The open result goes through RecordResult first, so a nonzero outcome is already the
      // page's code when returned.
      const int32_t result = session.RecordResult(opened);
      if (result != 0) return result;
    } else if (!Passes(session, step)) {
      // The step's own code is recorded, e.g. kAccountNoInvalid for a 15-character AccountNo.
      return session.RecordResult(step.code);
    }
  }
  return 0;
}

std::string BuildRecord(const CardSession& session, std::span<const In> fields) {
  std::string record;
  // No separators are added; the flows' width steps fix where each field sits.
  for (In field : fields) record += Text(session, field);
  return record;
}

int32_t RequireResponseData(CardSession& session, size_t end) {
  // For a TAC response the end is 19, so anything shorter fails as kScardUnexpected.
  if (ResponseData(session).size() >= end) return 0;
  return session.RecordResult(AsResult(kScardUnexpected));
}

int32_t SendComputeTac(CardSession& session, std::string_view record, uint8_t length) {
  return session.RecordResult(TransmitApdu(session, card_commands::ComputeTac(record, length)));
}

}  // namespace qvl::transaction
