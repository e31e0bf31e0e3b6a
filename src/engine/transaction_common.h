// What the transaction flows and the activation share: the inputs by name,
// their checks as data, the record, and the compute-TAC command.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "engine/card_records.h"
#include "engine/card_session.h"
#include "engine/result_codes.h"

namespace qvl::transaction {

// The inputs a flow checks or places in its record.
enum class In : uint8_t {
  kPCode,
  kFdId,
  kFdChkCode,
  kAccountNo,
  kAmount,
  kInBankNo,
  kServerDateTime,
  kInAccountNo,
  kFeeType,
  kFeeName,
  kKind,
  kAccountName,
  kMerchantId,
  kTxnType,
  kChannel,
  kCardAccount0,  // the card's first account, as read from the card
};

const std::string& Text(const CardSession& session, In input);

enum class Op : uint8_t {
  kWidth,           // present with exactly `width` characters
  kNonEmpty,        // present
  kAccountOnCard,   // AccountNo is one of the card's accounts
  kAccountIfKind2,  // the same, only when Kind is "2"
  kOpenByNono,      // open the session key with the nono key
  kOpenByFixedKey,  // open the session key with the fixed key
};

struct Step {
  Op op;
  In input;
  uint8_t width;
  int32_t code;  // reported when the step fails
};

constexpr Step Width(In input, uint8_t width, int32_t code) {
  return {Op::kWidth, input, width, code};
}
constexpr Step NonEmpty(In input, int32_t code) {
  return {Op::kNonEmpty, input, 0, code};
}
inline constexpr Step kAccountCheck{Op::kAccountOnCard, In::kAccountNo, 0, kNoSuchAccount};
inline constexpr Step kAccountCheckIfKind2{Op::kAccountIfKind2, In::kAccountNo, 0, kNoSuchAccount};
inline constexpr Step kOpenByNono{Op::kOpenByNono, In::kPCode, 0, 0};
inline constexpr Step kOpenByFixedKey{Op::kOpenByFixedKey, In::kPCode, 0, 0};

// Runs the steps in order; the first that fails gives the (recorded)
// result, 0 when all pass.
int32_t RunSteps(CardSession& session, std::span<const Step> steps);

// The record: the fields' texts one after the other.
std::string BuildRecord(const CardSession& session, std::span<const In> fields);

// Sends compute-TAC on the card session itself; the recorded result.
int32_t SendComputeTac(CardSession& session, std::string_view record, uint8_t length);

// Fields of the compute-TAC response.
inline constexpr card_records::Cut kIccSeqNo{1, 8};
inline constexpr card_records::Cut kCardTac{11, 8};

// The last response holds every byte of the fields the operation cuts from
// it (the cut ends at `end`); otherwise the operation fails with a card
// error (recorded), rather than report zero bytes the card never sent.
int32_t RequireResponseData(CardSession& session, size_t end);
inline constexpr size_t kTacResponseEnd = kCardTac.offset + kCardTac.length;

}  // namespace qvl::transaction
