#include "engine/transaction_flows.h"

#include <algorithm>
#include <string>
#include <vector>

#include "crypto/protected_store.h"
#include "engine/card_connection.h"
#include "engine/card_data.h"
#include "engine/card_link.h"
#include "engine/display_lines.h"
#include "engine/pin.h"
#include "engine/reader_prompt_texts.h"
#include "engine/readers.h"
#include "engine/result_codes.h"
#include "engine/text_helpers.h"
#include "engine/transaction_common.h"
#include "platform/clock.h"
#include "ui/models/confirmation_model.h"
#include "ui/models/reader_prompt_model.h"
#include "ui/prompts.h"

namespace qvl {

using namespace reader_prompt_texts;
using transaction::In;
using transaction::NonEmpty;
using transaction::Step;
using transaction::Width;

namespace {

// ---- texts ----

constexpr const char kCardPulledMessage[] = "卡已被拔出..請確認再試!";
constexpr const char kCardPulledCaption[] = "訊息";
constexpr const char kAmountLabel[] = "金    額";
constexpr const char kOutAccountLabel[] = "轉出帳號";
constexpr const char kInAccountLabel[] = "轉入帳號";
constexpr const char kDateLabel[] = "交易日期";

// Where a flow's texts are shown: they differ in a few values between the
// confirmation dialog and the detailed reader prompt.
enum class Shown { kConfirmation, kDetailedPrompt };

std::string OutAccount(const CardSession& s) {
  return AccountLine(s.IssuerBankNo, s.AccountNoInput);
}
std::string InAccount(const CardSession& s) {
  return AccountLine(s.InBankNo, s.InAccountNo);
}
std::string Amount(const CardSession& s) {
  return AmountLine(s.AmountValue);
}

TransactionTexts Rows(std::array<std::string, 4> labels, std::array<std::string, 4> values) {
  TransactionTexts texts;
  texts.labels = std::move(labels);
  texts.values = std::move(values);
  return texts;
}

TransactionTexts TransferTexts(const CardSession& s, Shown) {
  return Rows({kOutAccountLabel, kInAccountLabel, kDateLabel, kAmountLabel},
              {OutAccount(s), InAccount(s), DateLine(s.ServerDateTime), Amount(s)});
}

TransactionTexts PayTaxTexts(const CardSession& s, Shown shown) {
  return Rows({kOutAccountLabel, "繳款類別", "銷帳編號", kAmountLabel},
              {OutAccount(s), shown == Shown::kConfirmation ? s.FeeName : s.FeeType,
               s.InAccountNoShow, Amount(s)});
}

TransactionTexts PayFeeTexts(const CardSession& s, Shown) {
  return Rows({kOutAccountLabel, "繳款類別", "銷帳編號", kAmountLabel},
              {OutAccount(s), s.FeeName, s.InAccountNoShow, Amount(s)});
}

bool IsLoan(const CardSession& s) {
  return s.Kind == "1";
}

TransactionTexts InsBorrowTexts(const CardSession& s, Shown shown) {
  const std::string date =
      shown == Shown::kConfirmation ? DateLine(s.ServerDateTime) : RocDateLine(s.ServerDateTime);
  if (IsLoan(s)) {
    return Rows({kOutAccountLabel, kInAccountLabel, kDateLabel, kAmountLabel},
                {s.AccountName, InAccount(s), date, Amount(s)});
  }
  return Rows({kOutAccountLabel, kInAccountLabel, kDateLabel, kAmountLabel},
              {OutAccount(s), s.AccountName, date, Amount(s)});
}

TransactionTexts PayMoneyTexts(const CardSession& s, Shown shown) {
  return Rows({kOutAccountLabel, shown == Shown::kConfirmation ? "特店代號" : "特約商店",
               kDateLabel, kAmountLabel},
              {OutAccount(s), s.MerchantId, DateLine(s.ServerDateTime), Amount(s)});
}

TransactionTexts NetbankTexts(const CardSession& s, Shown) {
  return Rows({"主帳號", "", kDateLabel, ""}, {OutAccount(s), "", DateLine(s.ServerDateTime), ""});
}

TransactionTexts NoTexts(const CardSession&, Shown) {
  return {};
}

// ---- the flows as data ----

// How the card is asked for the TAC with an ordinary reader.
enum class OrdinaryReader { kConfirmLoop, kConfirmOnce, kDirect };
// Which second-generation prompt a flow shows.
enum class PromptChoice { kByPCode, kAlwaysShort, kDetailedOnFullTemplateReader };
// What PIN a flow hands to the reader prompt.
enum class PromptPin { kArgument, kVerifiedOnComputerOnly };

struct RecordRule {
  std::vector<std::string_view> pcodes;  // empty: any other PCode
  std::vector<In> fields;                // after PCode
};

struct Flow {
  std::vector<Step> steps;  // inputs, account check and key opening, in order
  std::vector<RecordRule> records;
  uint8_t record_length;
  OrdinaryReader ordinary;
  std::string_view direct_pcode;  // a PCode for which the card is asked directly
  PromptChoice choice;
  std::vector<std::string_view> short_on_pad;       // reader type 2
  std::vector<std::string_view> short_on_computer;  // reader type 3
  PromptPin prompt_pin;
  bool pad_success_verifies;  // a confirmed prompt on a reader pad counts as a verified PIN
  std::string (*title)(const CardSession&);
  std::string (*short_title)(const CardSession&, int32_t reader_type);
  TransactionTexts (*texts)(const CardSession&, Shown);
};

template <const char* kTitle>
std::string Fixed(const CardSession&) {
  return kTitle;
}
template <const char* kTitle>
std::string FixedShort(const CardSession&, int32_t) {
  return kTitle;
}

constexpr char kInquiryTitle[] = "餘額查詢";
constexpr char kTransferTitle[] = "轉帳確認";
constexpr char kPayTaxTitle[] = "繳費稅確認";
constexpr char kPayFeeTitle[] = "全國繳費稅確認";
constexpr char kPayMoneyTitle[] = "購貨轉帳確認";

std::string InsBorrowTitle(const CardSession& s) {
  return IsLoan(s) ? "保單借款確認" : "保單還款確認";
}
std::string InsBorrowShortTitle(const CardSession& s, int32_t) {
  return InsBorrowTitle(s);
}
std::string PayMoneyShortTitle(const CardSession&, int32_t reader_type) {
  return reader_type == 2 ? "購貨確認" : "轉帳確認";
}
std::string NetbankTitle(const CardSession& s) {
  return s.TxnName + "確認";
}
std::string NetbankShortTitle(const CardSession& s, int32_t) {
  return NetbankTitle(s);
}

const std::vector<std::string_view> kTransferCodes = {"2521", "2522", "2523", "2524"};

// A list made of two: the rows below share their first entries.
template <typename T>
std::vector<T> Concat(std::vector<T> head, const std::vector<T>& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

const Flow kInquiry{
    {Width(In::kFdChkCode, 8, kFdChkCodeInvalid), Width(In::kAccountNo, 16, kAccountNoInvalid),
     Width(In::kPCode, 4, kPCodeInvalid), transaction::kOpenByNono, transaction::kAccountCheck},
    {{{"2590"}, {In::kAccountNo, In::kFdChkCode}}, {{}, {In::kFdChkCode, In::kAccountNo}}},
    28,
    OrdinaryReader::kDirect,
    "1500",
    PromptChoice::kAlwaysShort,
    {},
    {},
    PromptPin::kVerifiedOnComputerOnly,
    true,
    Fixed<kInquiryTitle>,
    FixedShort<kInquiryTitle>,
    NoTexts};

// The inputs every payment-like flow checks first.
const std::vector<Step> kServerInputs = {Width(In::kFdId, 8, kFdIdInvalid),
                                         Width(In::kFdChkCode, 8, kFdChkCodeInvalid)};

const Step kPCodeStep = Width(In::kPCode, 4, kPCodeInvalid);
const Step kAmountStep = Width(In::kAmount, 14, kAmountInvalid);
const Step kDateStep = Width(In::kServerDateTime, 14, kServerDateTimeInvalid);
const Step kInAccountStep = Width(In::kInAccountNo, 16, kInAccountNoInvalid);
const Step kAccountStep = Width(In::kAccountNo, 16, kAccountNoInvalid);
const Step kInBankStep = Width(In::kInBankNo, 8, kInBankNoInvalid);

const std::vector<In> kAmountFirst = {In::kAmount, In::kFdId, In::kFdChkCode, In::kServerDateTime};

const Flow kTransfer{
    Concat(kServerInputs, {kPCodeStep, kAmountStep, kDateStep, kInAccountStep, kAccountStep,
                           transaction::kAccountCheck, kInBankStep, transaction::kOpenByNono}),
    {{{"2581", "2584"},
      {In::kAmount, In::kInAccountNo, In::kAccountNo, In::kFdId, In::kFdChkCode,
       In::kServerDateTime}},
     {{}, Concat(kAmountFirst, {In::kInAccountNo, In::kAccountNo})}},
    80,
    OrdinaryReader::kConfirmLoop,
    {},
    PromptChoice::kByPCode,
    Concat<std::string_view>({"2581", "2584"}, kTransferCodes),
    kTransferCodes,
    PromptPin::kArgument,
    false,
    Fixed<kTransferTitle>,
    FixedShort<kTransferTitle>,
    TransferTexts};

const Flow kPayTax{Concat(kServerInputs, {Width(In::kFeeType, 5, kFeeTypeInvalid), kPCodeStep,
                                          kAmountStep, kDateStep, kInAccountStep, kAccountStep,
                                          transaction::kAccountCheck, transaction::kOpenByNono}),
                   {{{}, Concat(kAmountFirst, {In::kFeeType, In::kAccountNo, In::kInAccountNo})}},
                   85,
                   OrdinaryReader::kConfirmLoop,
                   {},
                   PromptChoice::kByPCode,
                   {"2531", "2532"},
                   {"2531", "2532"},
                   PromptPin::kArgument,
                   false,
                   Fixed<kPayTaxTitle>,
                   FixedShort<kPayTaxTitle>,
                   PayTaxTexts};

const Flow kPayFee{
    Concat(kServerInputs,
           {kPCodeStep, kAmountStep, kDateStep, kAccountStep, transaction::kAccountCheck,
            NonEmpty(In::kFeeName, kFeeNameInvalid), transaction::kOpenByNono}),
    {{{"2583"}, {In::kAmount, In::kAccountNo, In::kFdId, In::kFdChkCode, In::kServerDateTime}},
     {{}, Concat(kAmountFirst, {In::kAccountNo})}},
    64,
    OrdinaryReader::kConfirmLoop,
    {},
    PromptChoice::kByPCode,
    {"2583", "2561", "2562", "2563", "2564"},
    {"2561", "2562", "2563", "2564"},
    PromptPin::kArgument,
    false,
    Fixed<kPayFeeTitle>,
    FixedShort<kPayFeeTitle>,
    PayFeeTexts};

const Flow kInsBorrow{
    Concat(kServerInputs,
           {kPCodeStep, kAmountStep, kDateStep, kInAccountStep, kAccountStep,
            NonEmpty(In::kAccountName, kAccountNameInvalid), NonEmpty(In::kKind, kKindInvalid),
            kInBankStep, transaction::kOpenByNono, transaction::kAccountCheckIfKind2}),
    {{{"2581", "2582"},
      {In::kAmount, In::kInAccountNo, In::kAccountNo, In::kFdId, In::kFdChkCode,
       In::kServerDateTime}},
     {{}, Concat(kAmountFirst, {In::kInAccountNo, In::kAccountNo})}},
    80,
    OrdinaryReader::kConfirmOnce,
    {},
    PromptChoice::kByPCode,
    Concat<std::string_view>({"2581", "2582"}, kTransferCodes),
    kTransferCodes,
    PromptPin::kArgument,
    false,
    InsBorrowTitle,
    InsBorrowShortTitle,
    InsBorrowTexts};

const Flow kPayMoney{
    Concat(kServerInputs,
           {kPCodeStep, kAmountStep, kDateStep, Width(In::kMerchantId, 30, kMerchantIdInvalid),
            kAccountStep, transaction::kAccountCheck, transaction::kOpenByNono}),
    {{{}, Concat(kAmountFirst, {In::kMerchantId, In::kAccountNo})}},
    94,
    OrdinaryReader::kConfirmLoop,
    {},
    PromptChoice::kByPCode,
    {"2541"},
    {"2541"},
    PromptPin::kArgument,
    false,
    Fixed<kPayMoneyTitle>,
    PayMoneyShortTitle,
    PayMoneyTexts};

const Flow kNetbank{
    {kPCodeStep, Width(In::kFdId, 8, kFdIdInvalid), Width(In::kFdChkCode, 8, kFdChkCodeInvalid),
     kDateStep, Width(In::kTxnType, 1, kParameterError), Width(In::kChannel, 2, kParameterError),
     kAccountStep, transaction::kOpenByFixedKey},
    {{{},
      {In::kAccountNo, In::kFdId, In::kFdChkCode, In::kServerDateTime, In::kChannel,
       In::kTxnType}}},
    53,
    OrdinaryReader::kConfirmLoop,
    {},
    PromptChoice::kDetailedOnFullTemplateReader,
    {},
    {},
    PromptPin::kArgument,
    false,
    NetbankTitle,
    NetbankShortTitle,
    NetbankTexts};

bool Contains(const std::vector<std::string_view>& codes, std::string_view code) {
  return std::find(codes.begin(), codes.end(), code) != codes.end();
}

std::string Record(const CardSession& s, const Flow& flow) {
  for (const RecordRule& rule : flow.records) {
    if (rule.pcodes.empty() || Contains(rule.pcodes, s.PCode)) {
      return s.PCode + transaction::BuildRecord(s, rule.fields);
    }
  }
  return s.PCode;
}

// ---- asking the card ----

void PublishTacOutputs(CardSession& session) {
  const auto response = ResponseData(session);
  session.IccSeqNo =
      TextField(response, transaction::kIccSeqNo.offset, transaction::kIccSeqNo.length);
  session.CardTAC = HexField(response, transaction::kCardTac.offset, transaction::kCardTac.length);
  session.EncTAC = EncryptText(session, session.CardTAC);
  session.SessionTAC = EncryptText(session, session.WorkKey);
}

// After the user put a card back: the PIN, the same card, then the TAC.
int32_t ComputeOnReinsertedCard(CardSession& session, PinArgument pin, std::string_view record,
                                uint8_t length) {
  int32_t result = VerifyPIN(session, pin);
  if (result != 0) return result;
  const std::string card_before = session.CardNo;
  if ((result = ReadBasicData(session)) != 0) return result;
  if (session.CardNo != card_before) return session.RecordResult(kCardChanged);
  return transaction::SendComputeTac(session, record, length);
}

int32_t ConfirmationOutcome(CardSession& session, int32_t dialog_result) {
  if (dialog_result == kTransferDlgCancel) return session.RecordResult(kUserCancel);
  if (dialog_result == kTransferDlgTimedOut) return session.RecordResult(kConfirmTimeout);
  return -1;  // none: the caller decides
}

void FillConfirmation(CTransferDlg& dialog, const CardSession& session, const Flow& flow) {
  dialog.title = flow.title(session);
  dialog.texts = flow.texts(session, Shown::kConfirmation);
}

// The card is pulled out and pushed back in while the dialog counts down;
// only the same card, with the PIN verified again, gets to compute the TAC.
int32_t ConfirmByReinsertion(CardSession& session, const Flow& flow, PinArgument pin,
                             std::string_view record) {
  Clock& clock =
      session.ports().clock != nullptr ? *session.ports().clock : SystemClock::Instance();
  for (;;) {
    DisconnectCard(session);
    CTransferDlg dialog(session);
    FillConfirmation(dialog, session, flow);
    const int32_t shown = dialog.DoModal();

    DisconnectCard(session);
    ConnectDriver(session, session.HostKind);
    bool connected = ConnectCard(session) == 0;
    if (!connected) {
      clock.SleepMs(kReconnectPauseMs);
      connected = ConnectCard(session) == 0;
    }
    if (shown == kTransferDlgOk && connected) {
      return ComputeOnReinsertedCard(session, pin, record, flow.record_length);
    }
    if (const int32_t ended = ConfirmationOutcome(session, shown); ended >= 0) return ended;
    if (shown == kTransferDlgNoCard) {
      session.RecordResult(kCardNotConnected);
      if (PromptPort* port = session.ports().prompts) {
        port->ShowMessageBox(kCardPulledMessage, kCardPulledCaption);
      }
    }
  }
}

// One showing of the dialog, the card staying connected while it is shown.
int32_t ConfirmOnce(CardSession& session, const Flow& flow, PinArgument pin,
                    std::string_view record) {
  CTransferDlg dialog(session);
  FillConfirmation(dialog, session, flow);
  const int32_t shown = dialog.DoModal();
  if (const int32_t ended = ConfirmationOutcome(session, shown); ended >= 0) return ended;
  if (shown == kTransferDlgNoCard) return session.RecordResult(kCardNotConnected);
  int32_t result = DisconnectCard(session);
  if (result != 0) return result;
  if ((result = ConnectCard(session)) != 0) return result;
  return ComputeOnReinsertedCard(session, pin, record, flow.record_length);
}

bool UsesShortPrompt(const CardSession& session, const Flow& flow) {
  switch (flow.choice) {
    case PromptChoice::kAlwaysShort:
      return true;
    case PromptChoice::kDetailedOnFullTemplateReader:
      return session.ReaderType == 2 && session.ReaderName != kFullTemplateReader;
    case PromptChoice::kByPCode:
      return Contains(session.ReaderType == 2 ? flow.short_on_pad : flow.short_on_computer,
                      session.PCode);
  }
  return false;
}

std::string PromptPinText(const CardSession& session, const Flow& flow, PinArgument pin) {
  if (flow.prompt_pin == PromptPin::kVerifiedOnComputerOnly) {
    return session.ReaderType == 3 ? session.VerifiedPin : std::string();
  }
  return std::string(pin.value_or(std::string_view{}));
}

// The second-generation reader prompt sends the command itself while the
// user confirms on the reader.
int32_t ReaderPromptHandOff(CardSession& session, const Flow& flow, PinArgument pin,
                            std::string_view record) {
  const transaction::ComputeTacParts parts =
      transaction::ComputeTacCommand(record, flow.record_length);
  const CardCommand command{"00", "E2", "10", "80", parts.lc, parts.data, "00"};
  const bool pad = session.ReaderType == 2;
  // What both prompts are given; they differ in title, texts and the pad's
  // instruction line.
  auto show = [&](auto& prompt, std::string title, const char* pad_instruction) {
    prompt.title = std::move(title);
    prompt.instruction = pad ? pad_instruction : kSpacedInstruction;
    prompt.reader_type = session.ReaderType;
    prompt.pin = PromptPinText(session, flow, pin);
    prompt.command = command;
    return prompt.DoModal();
  };
  int32_t outcome;
  if (UsesShortPrompt(session, flow)) {
    CTWOREADERSHOW1 prompt(session);
    outcome = show(prompt, flow.short_title(session, session.ReaderType), kPadInstruction);
  } else {
    CTwoReaderShowN prompt(session);
    prompt.texts = flow.texts(session, Shown::kDetailedPrompt);
    outcome = show(prompt, flow.title(session), kShortPadInstruction);
  }
  // Escape is the user's cancel on either prompt.
  return session.RecordResult(outcome == kPromptCancel ? kUserCancel : outcome);
}

bool ValidReaderType(int32_t reader_type) {
  return reader_type >= 1 && reader_type <= 3;
}

// The common procedure of every flow with a transaction record.
int32_t RunFlow(CardSession& session, const Flow& flow, PinArgument pin) {
  if (!ValidReaderType(session.ReaderType)) return session.RecordResult(kReaderTypeInvalid);
  const bool pin_from_computer =
      session.ReaderType == 1 ||
      (session.ReaderType == 3 && flow.prompt_pin == PromptPin::kArgument);
  if (pin_from_computer && (!pin || pin->size() > kPinBlockMax)) {
    return session.RecordResult(kParameterError);
  }
  int32_t result = ReadBasicData(session);
  if (result != 0) return result;
  if ((result = transaction::RunSteps(session, flow.steps)) != 0) return result;
  std::string record = Record(session, flow);

  const bool direct = (!flow.direct_pcode.empty() && session.PCode == flow.direct_pcode) ||
                      (session.ReaderType == 1 && flow.ordinary == OrdinaryReader::kDirect);
  if (direct) {
    result = transaction::SendComputeTac(session, record, flow.record_length);
  } else if (session.ReaderType == 1) {
    result = flow.ordinary == OrdinaryReader::kConfirmOnce
                 ? ConfirmOnce(session, flow, pin, record)
                 : ConfirmByReinsertion(session, flow, pin, record);
  } else {
    result = ReaderPromptHandOff(session, flow, pin, record);
    if (result == 0 && session.ReaderType == 2 && flow.pad_success_verifies) {
      session.PinPadVerified = true;
    }
  }
  SecureWipe(record);
  if (result != 0) return result;
  PublishTacOutputs(session);
  return 0;
}

}  // namespace

bool CheckAccountOnCard(const CardSession& session, std::string_view account) {
  if (session.IssuerBankNo == "95100000") return true;
  return std::find(session.AccountNo.begin(), session.AccountNo.end(), account) !=
         session.AccountNo.end();
}

int32_t DoLoginTAC(CardSession& session) {
  if (!session.PinVerified && !session.PinPadVerified) {
    return session.RecordResult(kPinNotVerified);
  }
  int32_t result = session.RecordResult(OpenSessionKeyByNono(session));
  if (result != 0) return result;
  if ((result = ReadBasicData(session)) != 0) return result;
  std::string text = session.CardNo;
  for (const std::string& account : session.AccountNo) text += account;
  text += session.WorkKey;
  session.SessionTAC = EncryptText(session, text);
  SecureWipe(text);
  return 0;
}

int32_t DoInquiryTAC(CardSession& s, PinArgument pin) {
  return RunFlow(s, kInquiry, pin);
}
int32_t DoTransferTAC(CardSession& s, PinArgument pin) {
  return RunFlow(s, kTransfer, pin);
}
int32_t DoPayTaxTAC(CardSession& s, PinArgument pin) {
  return RunFlow(s, kPayTax, pin);
}
int32_t DoPayFeeTAC(CardSession& s, PinArgument pin) {
  return RunFlow(s, kPayFee, pin);
}
int32_t DoInsBorrowTAC(CardSession& s, PinArgument pin) {
  return RunFlow(s, kInsBorrow, pin);
}
int32_t DoPayMoneyTAC(CardSession& s, PinArgument pin) {
  return RunFlow(s, kPayMoney, pin);
}
int32_t DoNetbankTAC(CardSession& s, PinArgument new_val) {
  return RunFlow(s, kNetbank, new_val);
}

}  // namespace qvl
