// The card's answers as the fuzzer writes them. The input's first byte
// picks the reader type and how many operations run; two bytes per
// operation pick it and the user's answers to its dialogs; the rest is the
// card, one answer per transmit (see FuzzPcsc).
//
// Invariants: an operation that succeeds with an all-zero TAC must have
// had a whole TAC answer from the card (its zeros are then the card's),
// and the PIN counts as verified only after the card accepted a VERIFY
// (90 00, or an answer that begins 66 02).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "engine/activation.h"
#include "engine/card_connection.h"
#include "engine/card_data.h"
#include "engine/pin.h"
#include "engine/readers.h"
#include "engine/transaction_flows.h"
#include "fuzz_check.h"
#include "fuzz_stand.h"

namespace qvl::fuzz {
namespace {

// A compute-TAC answer's data up to the end of the TAC: the format byte,
// the 8 sequence digits, 2 bytes, the TAC's 8 bytes.
constexpr size_t kWholeTacAnswer = 19;
constexpr std::string_view kPin = "1234";

using TacFlow = int32_t (*)(CardSession&, PinArgument);

struct TacOperation {
  TacFlow flow;
  bool fixed_key;
};

constexpr TacOperation kTacOperations[] = {
    {DoInquiryTAC, false},   {DoTransferTAC, false}, {DoPayTaxTAC, false}, {DoPayFeeTAC, false},
    {DoInsBorrowTAC, false}, {DoPayMoneyTAC, false}, {DoNetbankTAC, true},
};
constexpr uint8_t kTacCount = static_cast<uint8_t>(std::size(kTacOperations));

bool AllZeros(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c == '0'; });
}

int32_t VerifyTypedPin(CardSession& s) {
  return VerifyPIN(s, kPin);
}
int32_t ChangeTypedPin(CardSession& s) {
  return ChangePIN(s, kPin, "5678");
}

// The operations besides the flows with a PIN argument; each runs on the
// fuzzed card. Login and activation ask the card for a TAC too.
struct OtherOperation {
  int32_t (*run)(CardSession&);
  bool computes_tac;
};

constexpr OtherOperation kOtherOperations[] = {
    {ConnectCard, false},   {ReadBasicData, false},   {ReadAuthInAcctNo, false},
    {ReadTACLog, false},    {VerifyTypedPin, false},  {ChangeTypedPin, false},
    {DoLoginTAC, true},     {DoActiveTAC, true},      {CheckCardActive, false},
    {SetCardActive, false}, {CheckCardInsert, false}, {CheckCardChange, false},
};
constexpr uint8_t kOtherCount = static_cast<uint8_t>(std::size(kOtherOperations));

void RunOperation(FuzzStand& stand, uint8_t choice, uint8_t user) {
  CardSession& s = *stand.session;
  stand.ScriptUser(user);
  stand.pcsc.BeginOperation();
  const bool pin_before = s.PinVerified;
  s.CardTAC.clear();

  const auto which = static_cast<uint8_t>(choice % (kTacCount + kOtherCount));
  int32_t result = 0;
  bool tac_operation = false;
  if (which < kTacCount) {
    const TacOperation& operation = kTacOperations[which];
    stand.Protect(operation.fixed_key);
    result = operation.flow(s, kPin);
    tac_operation = true;
  } else {
    const OtherOperation& operation = kOtherOperations[which - kTacCount];
    result = operation.run(s);
    tac_operation = operation.computes_tac;
  }

  if (tac_operation && result == 0 && AllZeros(s.CardTAC)) {
    QVL_FUZZ_REQUIRE(stand.pcsc.tac_answered && stand.pcsc.tac_data_length >= kWholeTacAnswer,
                     "success with an all-zero TAC the card did not give");
  }
  if (!pin_before && s.PinVerified) {
    QVL_FUZZ_REQUIRE(stand.pcsc.verify_accepted, "PIN verified without a VERIFY the card accepted");
  }
}

}  // namespace
}  // namespace qvl::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qvl::fuzz;
  static FuzzStand stand;
  if (size < 1) return 0;
  const uint8_t header = data[0];
  const size_t operations = std::min<size_t>(header / 3 % 4 + 1, (size - 1) / 2);
  const uint8_t* choices = data + 1;
  const size_t used = 1 + 2 * operations;

  qvl::CardSession& session = stand.Start(data + used, size - used);
  session.ReaderType = header % 3 + 1;
  for (size_t i = 0; i < operations; ++i) {
    RunOperation(stand, choices[2 * i], choices[2 * i + 1]);
  }
  return 0;
}
