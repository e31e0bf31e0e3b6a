// Second-generation readers: the flows hand the compute-TAC command to a
// reader prompt, short or detailed by operation, PCode and reader, which
// sends it while the user confirms on the reader (emulated by the card).
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/pin.h"
#include "engine/readers.h"
#include "engine/result_codes.h"
#include "flow_stack.h"
#include "ui/models/reader_prompt_model.h"

namespace qvl::flows_e2e {
namespace {

using enum UserAction;

const std::string kPad = "並依照字幕顯示需要按讀卡機上數字鍵輸入密碼並按";
const std::string kShortPad = "並依照字幕顯示需要按讀卡機上數字鍵輸入密碼";
const std::string kSpaced = "並  依  照  字  幕  顯  示  需  要  按  讀  卡  機  上";
const std::string kPadTemplate = "0020001008FFFFFFFFFFFFFFFF";
const std::string kVerify1234 = "00200010081234FFFFFFFFFFFF";
const std::string kTodos = "Todos eCode Connectable 0";
constexpr int32_t kNoPrompt = 0;
constexpr int32_t kShort = static_cast<int32_t>(ReaderPromptKind::kShort);
constexpr int32_t kDetailed = static_cast<int32_t>(ReaderPromptKind::kDetailed);

struct PromptCase {
  const Operation* operation;
  int32_t reader_type;
  const char* pcode;
  const char* kind;
  std::string reader;  // empty: the card's reader
  int32_t dialog;
  std::string title;  // of the short prompt; the detailed one shows the usual texts
  std::string instruction;
};

const PromptCase kPromptCases[] = {
    {&kInquiry, 2, "2500", "2", "", kShort, "餘額查詢", kPad},
    {&kInquiry, 3, "2500", "2", "", kShort, "餘額查詢", kSpaced},
    {&kInquiry, 2, "1500", "2", "", kNoPrompt, "", ""},
    {&kInquiry, 3, "1500", "2", "", kNoPrompt, "", ""},
    {&kTransfer, 2, "2581", "2", "", kShort, "轉帳確認", kPad},
    {&kTransfer, 2, "2584", "2", "", kShort, "轉帳確認", kPad},
    {&kTransfer, 2, "2522", "2", "", kShort, "轉帳確認", kPad},
    {&kTransfer, 2, "2500", "2", "", kDetailed, "", kShortPad},
    {&kTransfer, 3, "2581", "2", "", kDetailed, "", kSpaced},
    {&kTransfer, 3, "2523", "2", "", kShort, "轉帳確認", kSpaced},
    {&kPayTax, 2, "2531", "2", "", kShort, "繳費稅確認", kPad},
    {&kPayTax, 3, "2532", "2", "", kShort, "繳費稅確認", kSpaced},
    {&kPayTax, 2, "2500", "2", "", kDetailed, "", kShortPad},
    {&kPayTax, 3, "2500", "2", "", kDetailed, "", kSpaced},
    {&kPayFee, 2, "2583", "2", "", kShort, "全國繳費稅確認", kPad},
    {&kPayFee, 3, "2583", "2", "", kDetailed, "", kSpaced},
    {&kPayFee, 2, "2562", "2", "", kShort, "全國繳費稅確認", kPad},
    {&kPayFee, 3, "2561", "2", "", kShort, "全國繳費稅確認", kSpaced},
    {&kPayFee, 2, "2500", "2", "", kDetailed, "", kShortPad},
    {&kInsBorrow, 2, "2582", "1", "", kShort, "保單借款確認", kPad},
    {&kInsBorrow, 2, "2581", "2", "", kShort, "保單還款確認", kPad},
    {&kInsBorrow, 3, "2582", "2", "", kDetailed, "", kSpaced},
    {&kInsBorrow, 3, "2524", "1", "", kShort, "保單借款確認", kSpaced},
    {&kInsBorrow, 2, "2500", "1", "", kDetailed, "", kShortPad},
    {&kPayMoney, 2, "2541", "2", "", kShort, "購貨確認", kPad},
    {&kPayMoney, 3, "2541", "2", "", kShort, "轉帳確認", kSpaced},
    {&kPayMoney, 2, "2500", "2", "", kDetailed, "", kShortPad},
    {&kPayMoney, 3, "2500", "2", "", kDetailed, "", kSpaced},
    {&kNetbank, 2, "2600", "2", "", kShort, "約定轉帳確認", kPad},
    {&kNetbank, 2, "2600", "2", kTodos, kDetailed, "", kShortPad},
    {&kNetbank, 3, "2600", "2", "", kDetailed, "", kSpaced},
};

// What the card receives from the prompt (or the flow) before and with the
// compute-TAC command: the PIN verified first except on the reader pad's
// short prompt and in the direct inquiry.
std::string ExpectedVerify(const PromptCase& c) {
  if (c.dialog == kNoPrompt || (c.dialog == kShort && c.reader_type == 2)) return "";
  return c.reader_type == 2 ? kPadTemplate : kVerify1234;
}

TEST_F(FlowsOnCardStack, TheReaderPromptIsChosenByOperationPCodeAndReader) {
  Connect(1);
  ASSERT_EQ(VerifyPIN(session(), std::string_view(kPin)), 0);
  SetReaderUser(fisc_sim::ReaderAction::kComplete);
  for (const PromptCase& c : kPromptCases) {
    SCOPED_TRACE(std::string(c.operation->name) + " reader type " + std::to_string(c.reader_type) +
                 " " + c.pcode + " kind " + c.kind + " " + c.reader);
    ASSERT_EQ(SetReaderType(session(), std::to_string(c.reader_type)), 0);
    session().ReaderName = c.reader.empty() ? CardReader() : c.reader;
    Inputs inputs;
    inputs.pcode = c.pcode;
    inputs.kind = c.kind;
    const size_t shown_before = prompts_.shown().size();
    TakeExchanges();
    // The inquiry's prompt verifies the PIN of the last verification, not
    // its argument.
    const std::string pin = c.operation == &kInquiry ? "9999" : kPin;
    EXPECT_EQ(Run(*c.operation, std::string_view(pin), inputs), 0) << session().ErrorInfo;
    session().ReaderName = CardReader();

    const auto commands = Commands(TakeExchanges());
    ASSERT_GE(commands.size(), 2u);
    EXPECT_EQ(commands.back().substr(0, 8), "00E21080");
    const std::string before_tac = commands[commands.size() - 2];
    const std::string verify = ExpectedVerify(c);
    if (verify.empty()) {
      EXPECT_NE(before_tac.substr(0, 4), "0020") << before_tac;
    } else {
      EXPECT_EQ(before_tac, verify);
    }

    if (c.dialog == kNoPrompt) {
      EXPECT_EQ(prompts_.shown().size(), shown_before);
      continue;
    }
    ASSERT_EQ(prompts_.shown().size(), shown_before + 1);
    const ShownPrompt& shown = prompts_.shown().back();
    EXPECT_EQ(shown.dialog, c.dialog);
    EXPECT_EQ(shown.reader_type, c.reader_type);
    EXPECT_EQ(shown.instruction, c.instruction);
    EXPECT_EQ(shown.result, 0x9000);
    if (c.dialog == kShort) {
      EXPECT_EQ(shown.title, c.title);
    } else {
      const ShownTexts expected = ExpectedTexts(*c.operation, c.kind, /*detailed_prompt=*/true);
      EXPECT_EQ(shown.title, expected.title);
      ExpectShownTexts(shown.texts, expected.texts);
    }
  }
}

struct RefusedCase {
  const char* what;
  int32_t reader_type;
  const char* pcode;  // of a transfer: 2500 detailed, 2581 short on the pad, 2523 short
  const char* pin;
  fisc_sim::ReaderAction action;
  const char* pad_pin;
  int32_t result;
};

TEST_F(FlowsOnCardStack, TheReaderUsersCancelAndAWrongPinEndTheTransaction) {
  using fisc_sim::ReaderAction;
  const RefusedCase cases[] = {
      {"cancel on the pad, detailed", 2, "2500", kPin, ReaderAction::kCancel, kPin,
       kConfirmTimeout},
      {"cancel on the pad, short", 2, "2581", kPin, ReaderAction::kCancel, kPin, kConfirmTimeout},
      {"cancel on the reader, detailed", 3, "2500", kPin, ReaderAction::kCancel, kPin,
       kConfirmTimeout},
      {"cancel on the reader, short", 3, "2523", kPin, ReaderAction::kCancel, kPin,
       kConfirmTimeout},
      {"wrong PIN on the pad, detailed", 2, "2500", kPin, ReaderAction::kComplete, "9999",
       kPinError},
      {"wrong PIN on the pad, short", 2, "2581", kPin, ReaderAction::kComplete, "9999", kPinError},
      {"wrong PIN given, detailed", 3, "2500", "9999", ReaderAction::kComplete, kPin, kPinError},
      {"wrong PIN given, short", 3, "2523", "9999", ReaderAction::kComplete, kPin, kPinError},
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.what);
    StartWith(CardFile("own_state4.ini"));
    Connect(c.reader_type);
    SetReaderUser(c.action, c.pad_pin);
    const std::string seq_before = Status().icc_seq_no;
    session().IccSeqNo = "kept";
    Inputs inputs;
    inputs.pcode = c.pcode;
    EXPECT_EQ(Run(kTransfer, std::string_view(c.pin), inputs), c.result);
    EXPECT_EQ(Status().icc_seq_no, seq_before) << "the card computed no TAC";
    EXPECT_EQ(session().IccSeqNo, "kept");
  }
  EXPECT_EQ(session().ErrorInfo, "PIN Error. (5031)");
}

struct KeyCase {
  UserAction key;
  int32_t result;
  const char* error_info;
};

// Escape is the user's cancel; Enter ends the prompt with its own result.
// Either way the card is not asked.
TEST_F(FlowsOnCardStack, AKeyOnTheShortPromptBeforeItsJobEndsTheTransaction) {
  const KeyCase cases[] = {{kEscape, kUserCancel, "User Cancel to do Txn Tac. (5036)"},
                           {kOk, kPromptOk, "Other Error! (1)"}};
  for (int32_t reader_type : {2, 3}) {
    for (const KeyCase& c : cases) {
      SCOPED_TRACE(std::to_string(reader_type) + " " + c.error_info);
      Connect(reader_type);
      TakeExchanges();
      prompts_.Expect({{1, c.key}});
      Inputs inputs;
      inputs.pcode = "2522";
      EXPECT_EQ(Run(kTransfer, std::string_view(kPin), inputs), c.result);
      EXPECT_EQ(session().ErrorInfo, c.error_info);
      EXPECT_EQ(prompts_.shown().back().dialog, kShort);
      EXPECT_EQ(FindComputeTac(TakeExchanges()), nullptr);
    }
  }
}

// Escape is the user's cancel on the detailed prompt too: 5036, as on the
// short prompt, rather than the prompt's bare result 2 as an unknown error.
TEST_F(FlowsOnCardStack, EscapeOnTheDetailedPromptIsTheUsersCancel) {
  for (int32_t reader_type : {2, 3}) {
    SCOPED_TRACE(reader_type);
    Connect(reader_type);
    prompts_.Expect({{1, kEscape}});
    EXPECT_EQ(Run(kTransfer, std::string_view(kPin)), kUserCancel);
    EXPECT_EQ(session().ErrorInfo, "User Cancel to do Txn Tac. (5036)");
    EXPECT_EQ(prompts_.shown().back().dialog, kDetailed);
  }
}

// With the PIN typed on the computer (reader type 3) a missing or too long
// PIN argument is refused before the card is read, as on an ordinary
// reader: an all-F PIN block would only spend one of the card's tries.
TEST_F(FlowsOnCardStack, AMissingPinArgumentIsRefusedOnTheComputerPinReader) {
  Connect(3);
  TakeExchanges();
  EXPECT_EQ(Run(kTransfer, std::nullopt), kParameterError);
  EXPECT_EQ(prompts_.shown().size(), 0u);
  EXPECT_TRUE(Commands(TakeExchanges()).empty());
}

TEST_F(FlowsOnCardStack, OnlyAnInquiryConfirmedOnTheReaderPadStandsForAVerifiedPin) {
  SetReaderUser(fisc_sim::ReaderAction::kComplete);
  Connect(2);
  Inputs inputs;
  inputs.pcode = "1500";  // asked directly, without a prompt
  ASSERT_EQ(Run(kInquiry, std::nullopt, inputs), 0) << session().ErrorInfo;
  EXPECT_EQ(prompts_.shown().size(), 0u);
  EXPECT_FALSE(session().PinPadVerified);
  Protect(kInquiry);
  EXPECT_EQ(DoLoginTAC(session()), kPinNotVerified);

  inputs.pcode = "2500";
  ASSERT_EQ(Run(kInquiry, std::nullopt, inputs), 0) << session().ErrorInfo;
  EXPECT_TRUE(session().PinPadVerified);
  EXPECT_FALSE(session().PinVerified);
  EXPECT_EQ(DoLoginTAC(session()), 0) << session().ErrorInfo;
  EXPECT_EQ(session().SessionTAC.size(), 352u);
}

TEST_F(FlowsOnCardStack, AnInquiryWithThePinGivenOnTheComputerSetsNoPadFlag) {
  Connect(1);
  ASSERT_EQ(VerifyPIN(session(), std::string_view(kPin)), 0);
  ASSERT_EQ(SetReaderType(session(), std::string_view("3")), 0);
  ASSERT_EQ(Run(kInquiry, std::string_view(kPin)), 0) << session().ErrorInfo;
  EXPECT_FALSE(session().PinPadVerified);
}

}  // namespace
}  // namespace qvl::flows_e2e
