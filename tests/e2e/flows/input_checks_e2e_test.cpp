// The inputs each operation checks, in its order, with the account check
// and the opening of the session key among them; the reader type and the
// PIN argument checked before the card is touched.
#include <gtest/gtest.h>

#include <vector>

#include "engine/pin.h"
#include "engine/result_codes.h"
#include "flow_stack.h"

namespace qvl::flows_e2e {
namespace {

// One way to make a check fail, and the code it gives.
struct Breaker {
  // Shown in the SCOPED_TRACE of the order test, so a failure names the input that was broken.
  const char* what;
  // Breaks exactly one field of a default Inputs; the captureless lambdas below convert to this
  // plain function pointer.
  void (*apply)(Inputs&);
  int32_t code;
};

// Each breaker changes one field of the default inputs and pairs it with the result code the
// operation must return when that check is the first to fail.
const Breaker kNoPCode{"PCode", [](Inputs& i) { i.pcode.clear(); }, kPCodeInvalid};
const Breaker kNoFdId{"FdId", [](Inputs& i) { i.fd_id.clear(); }, kFdIdInvalid};
const Breaker kNoFdChkCode{"FdChkCode", [](Inputs& i) { i.fd_chk_code.clear(); },
                           kFdChkCodeInvalid};
// 13 characters give the setter's 15-character Amount.
const Breaker kLongAmount{"Amount", [](Inputs& i) { i.amount = "1234567890123"; }, kAmountInvalid};
const Breaker kNoDate{"ServerDateTime", [](Inputs& i) { i.server_date_time.clear(); },
                      kServerDateTimeInvalid};
const Breaker kNoInAccount{"InAccountNo", [](Inputs& i) { i.in_account_no.clear(); },
                           kInAccountNoInvalid};
const Breaker kNoAccount{"AccountNo", [](Inputs& i) { i.account_no.clear(); }, kAccountNoInvalid};
// Differs from kNoAccount: the account is present and well formed but is not one of the card's
// accounts, so the account-on-card check fails, not the field check.
const Breaker kForeign{"account not on the card", [](Inputs& i) { i.account_no = kForeignAccount; },
                       kNoSuchAccount};
const Breaker kShortInBank{"InBankNo", [](Inputs& i) { i.in_bank_no = "0040000"; },
                           kInBankNoInvalid};
// The session key cannot be opened; the flow must stop with kNotBankServer.
const Breaker kBadKey{"session key", [](Inputs& i) { i.foreign_session_key = true; },
                      kNotBankServer};
const Breaker kShortFeeType{"FeeType", [](Inputs& i) { i.fee_type = "FT01"; }, kFeeTypeInvalid};
const Breaker kNoFeeName{"FeeName", [](Inputs& i) { i.fee_name.clear(); }, kFeeNameInvalid};
const Breaker kNoAccountName{"AccountName", [](Inputs& i) { i.account_name.clear(); },
                             kAccountNameInvalid};
const Breaker kNoKind{"Kind", [](Inputs& i) { i.kind.clear(); }, kKindInvalid};
const Breaker kShortMerchant{
    "MerchantId", [](Inputs& i) { i.merchant_id = i.merchant_id.substr(1); }, kMerchantIdInvalid};
// A wrong-length TxnType or Channel gives the general kParameterError rather than a code of its
// own.
const Breaker kLongTxnType{"TxnType", [](Inputs& i) { i.txn_type = "AB"; }, kParameterError};
const Breaker kShortChannel{"Channel", [](Inputs& i) { i.channel = "1"; }, kParameterError};

// An operation and its breakers, listed in the order the operation makes its checks; the test
// depends on the position of each breaker.
struct CheckOrder {
  const Operation* operation;
  std::vector<Breaker> order;
};

// The orders differ by operation: the inquiry opens the key before the account-on-card check, the
// transfer after it. The net-bank order has no kForeign and the activation order has no account
// check at all.
const CheckOrder kOrders[] = {
    {&kInquiry, {kNoFdChkCode, kNoAccount, kNoPCode, kBadKey, kForeign}},
    {&kTransfer,
     {kNoFdId, kNoFdChkCode, kNoPCode, kLongAmount, kNoDate, kNoInAccount, kNoAccount, kForeign,
      kShortInBank, kBadKey}},
    {&kPayTax,
     {kNoFdId, kNoFdChkCode, kShortFeeType, kNoPCode, kLongAmount, kNoDate, kNoInAccount,
      kNoAccount, kForeign, kBadKey}},
    {&kPayFee,
     {kNoFdId, kNoFdChkCode, kNoPCode, kLongAmount, kNoDate, kNoAccount, kForeign, kNoFeeName,
      kBadKey}},
    // Kind "2": the paying account is checked, after the key.
    {&kInsBorrow,
     {kNoFdId, kNoFdChkCode, kNoPCode, kLongAmount, kNoDate, kNoInAccount, kNoAccount,
      kNoAccountName, kNoKind, kShortInBank, kBadKey, kForeign}},
    {&kPayMoney,
     {kNoFdId, kNoFdChkCode, kNoPCode, kLongAmount, kNoDate, kShortMerchant, kNoAccount, kForeign,
      kBadKey}},
    {&kNetbank,
     {kNoPCode, kNoFdId, kNoFdChkCode, kNoDate, kLongTxnType, kShortChannel, kNoAccount, kBadKey}},
    {&kActive, {kNoFdId, kNoFdChkCode, kNoPCode, kNoDate}},
};

// Each check comes before every later one: with the checks from k on all
// failing, the code is check k's.
TEST_F(FlowsOnCardStack, TheFirstFailingInputInEachOperationsOrderGivesItsCode) {
  // Reader type 1, an ordinary reader; the PIN argument must then be present and fit the block.
  Connect(1);
  for (const CheckOrder& operation : kOrders) {
    for (size_t k = 0; k < operation.order.size(); ++k) {
      SCOPED_TRACE(std::string(operation.operation->name) + ": " + operation.order[k].what);
      Inputs inputs;
      // Applies breakers k to the end, last first. For the 10-entry transfer order and k = 3,
      // inputs 3 to 9 are broken and the first three stay valid, so only kAmountInvalid can come
      // out. Going backwards lets an earlier breaker overwrite a later one on the same field:
      // kNoAccount clears the foreign account that kForeign set.
      for (size_t j = operation.order.size(); j-- > k;) operation.order[j].apply(inputs);
      // Empties the exchange log so the check on the next lines sees only this run.
      TakeExchanges();
      EXPECT_EQ(Run(*operation.operation, std::string_view(kPin), inputs), operation.order[k].code)
          << session().ErrorInfo;
      // No compute-TAC reached the card: a failed check ends the flow before it.
      EXPECT_EQ(FindComputeTac(TakeExchanges()), nullptr);
    }
  }
}

TEST_F(FlowsOnCardStack, ALoanAcceptsAPayingAccountOffTheCard) {
  Connect(3);
  Inputs inputs;
  inputs.account_no = kForeignAccount;
  // Kind "1": the paying account is not matched against the card.
  inputs.kind = "1";
  TakeExchanges();
  EXPECT_EQ(Run(kInsBorrow, std::string_view(kPin), inputs), 0) << session().ErrorInfo;
  // The foreign account goes into the record that is sent for the TAC.
  ExpectTacFrom(TakeExchanges(), "2500" + field::kServer + field::kIn + kForeignAccount);
  inputs.kind = "2";
  // The same inputs with kind "2" fail the account-on-card check.
  EXPECT_EQ(Run(kInsBorrow, std::string_view(kPin), inputs), kNoSuchAccount);
}

TEST_F(FlowsOnCardStack, TheNetBankFlowDoesNotTieTheAccountToTheCard) {
  Connect(3);
  Inputs inputs;
  inputs.account_no = kForeignAccount;
  EXPECT_EQ(Run(kNetbank, std::string_view(kPin), inputs), 0) << session().ErrorInfo;
}

TEST_F(FlowsOnCardStack, AnIssuer95100000CardPaysFromAnyAccount) {
  // The inputs are the same as for a refused foreign transfer; only the card file differs.
  StartWith(LocalCardFile("issuer_95100000.ini"));
  Connect(3);
  Inputs inputs;
  inputs.account_no = kForeignAccount;
  EXPECT_EQ(Run(kTransfer, std::string_view(kPin), inputs), 0) << session().ErrorInfo;
}

// Every operation except activation, so each of them is checked against reader type and PIN
// argument.
const Operation* const kByReaderType[] = {&kInquiry,   &kTransfer, &kPayTax, &kPayFee,
                                          &kInsBorrow, &kPayMoney, &kNetbank};

TEST_F(FlowsOnCardStack, AReaderTypeOtherThanOneToThreeIsRefusedBeforeTheCard) {
  // Two values just outside 1 to 3; Connect still accepts them, and only Run refuses.
  for (int32_t reader_type : {0, 7}) {
    Connect(reader_type);
    for (const Operation* operation : kByReaderType) {
      SCOPED_TRACE(std::string(operation->name) + " with reader type " +
                   std::to_string(reader_type));
      TakeExchanges();
      EXPECT_EQ(Run(*operation, std::string_view(kPin)), kReaderTypeInvalid);
      EXPECT_EQ(session().ErrorInfo, "ReaderType is not valid. (5042)");
      // The refusal comes before any exchange with the card.
      EXPECT_TRUE(TakeExchanges().empty());
    }
  }
}

TEST_F(FlowsOnCardStack, AnOrdinaryReaderNeedsAPinArgumentThatFitsTheBlock) {
  Connect(1);
  const PinArgument refused[] = {std::nullopt, std::string_view("12345678901234567")};
  for (const Operation* operation : kByReaderType) {
    for (const PinArgument& pin : refused) {
      SCOPED_TRACE(std::string(operation->name) + (pin ? " with 17 characters" : " without PIN"));
      TakeExchanges();
      EXPECT_EQ(Run(*operation, pin), kParameterError);
      EXPECT_TRUE(TakeExchanges().empty());
    }
  }
  // Sixteen characters pass; the inquiry does not use them.
  ASSERT_EQ(VerifyPIN(session(), std::string_view(kPin)), 0);
  // The verification above lets the inquiry finish, so the 16-character argument is the only thing
  // tested here.
  EXPECT_EQ(Run(kInquiry, std::string_view("1234567890123456")), 0) << session().ErrorInfo;
}

TEST_F(FlowsOnCardStack, AReaderPadNeedsNoPinArgument) {
  Connect(2);
  // Reader type 2 takes the PIN on its own pad; the emulated reader completes, so no PIN argument
  // is needed.
  SetReaderUser(fisc_sim::ReaderAction::kComplete);
  EXPECT_EQ(Run(kTransfer, std::nullopt), 0) << session().ErrorInfo;
}

}  // namespace
}  // namespace qvl::flows_e2e
