/*
 * Runs the card's TAC transactions, each described as a Flow value: its input steps, the record
 * layouts chosen by PCode, the record length, how an ordinary reader confirms and which prompt a
 * second-generation reader shows. RunFlow takes every flow through one path: reader type and PIN
 * checks, ReadBasicData, the steps and the record. It then sends compute-TAC in one of three ways:
 * directly, after a confirmation dialog with the card reconnected, or through a reader prompt
 * whose job sends it. On success the TAC fields are cut from the last response and published on
 * the session. DoLoginTAC builds its TAC from the card number, accounts and work key instead, with
 * no record.
 */
#include "engine/transaction_flows.h"

#include <algorithm>
#include <string>
#include <vector>

#include "base/text_helpers.h"
#include "engine/card_commands.h"
#include "engine/card_connection.h"
#include "engine/card_data.h"
#include "engine/card_link.h"
#include "engine/clock.h"
#include "engine/display_lines.h"
#include "engine/pin.h"
#include "engine/prompt_port.h"
#include "engine/protected_store.h"
#include "engine/reader_pad.h"
#include "engine/reader_prompt_texts.h"
#include "engine/readers.h"
#include "engine/result_codes.h"
#include "engine/transaction_common.h"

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

// Four label and value pairs in row order; both arrays are taken by value and moved in.
TransactionTexts Rows(std::array<std::string, 4> labels, std::array<std::string, 4> values) {
  TransactionTexts texts;
  texts.labels = std::move(labels);
  texts.values = std::move(values);
  return texts;
}

// The same texts serve both the dialog and the prompt, so the Shown argument is unused.
TransactionTexts TransferTexts(const CardSession& s, Shown) {
  return Rows({kOutAccountLabel, kInAccountLabel, kDateLabel, kAmountLabel},
              {OutAccount(s), InAccount(s), DateLine(s.ServerDateTime), Amount(s)});
}

// Only the second value differs: FeeName on the confirmation dialog, FeeType on the detailed
// prompt.
TransactionTexts PayTaxTexts(const CardSession& s, Shown shown) {
  return Rows({kOutAccountLabel, "繳款類別", "銷帳編號", kAmountLabel},
              {OutAccount(s), shown == Shown::kConfirmation ? s.FeeName : s.FeeType,
               s.InAccountNoShow, Amount(s)});
}

TransactionTexts PayFeeTexts(const CardSession& s, Shown) {
  return Rows({kOutAccountLabel, "繳款類別", "銷帳編號", kAmountLabel},
              {OutAccount(s), s.FeeName, s.InAccountNoShow, Amount(s)});
}

// Kind "1" selects one title and layout; any other Kind, empty included, takes the other.
bool IsLoan(const CardSession& s) {
  return s.Kind == "1";
}

// The confirmation shows DateLine and the detailed prompt shows RocDateLine. With Kind "1",
// AccountName fills the out row and the in account fills the in row; otherwise the out account
// comes first and AccountName fills the in row.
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

// Only the second label changes between the dialog and the prompt.
TransactionTexts PayMoneyTexts(const CardSession& s, Shown shown) {
  return Rows({kOutAccountLabel, shown == Shown::kConfirmation ? "特店代號" : "特約商店",
               kDateLabel, kAmountLabel},
              {OutAccount(s), s.MerchantId, DateLine(s.ServerDateTime), Amount(s)});
}

// Rows two and four stay blank, keeping the four-row layout with only the account and the date
// filled.
TransactionTexts NetbankTexts(const CardSession& s, Shown) {
  return Rows({"主帳號", "", kDateLabel, ""}, {OutAccount(s), "", DateLine(s.ServerDateTime), ""});
}

// kInquiry never shows these: an ordinary reader asks the card directly, and the other readers
// always get the short prompt, which carries no texts.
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

// One record layout, made of PCode followed by these fields in order, for the listed PCodes.
struct RecordRule {
  std::vector<std::string_view> pcodes;  // empty: any other PCode
  std::vector<In> fields;                // after PCode
};

// Every flow below sets title, short_title and texts, which RunFlow's paths call without a null
// check.
struct Flow {
  std::vector<Step> steps;  // inputs, account check and key opening, in order
  std::vector<RecordRule> records;
  // The length handed to the compute-TAC command; each flow sets it to 4 for PCode plus the widths
  // its steps enforce on the record's fields.
  uint8_t record_length = 0;
  OrdinaryReader ordinary = OrdinaryReader::kConfirmLoop;
  // When the page's PCode equals this value, the card is asked without any dialog or prompt, on
  // every reader type.
  std::string_view direct_pcode;  // a PCode for which the card is asked directly
  PromptChoice choice = PromptChoice::kByPCode;
  std::vector<std::string_view> short_on_pad;       // reader type 2
  std::vector<std::string_view> short_on_computer;  // reader type 3
  PromptPin prompt_pin = PromptPin::kArgument;
  // Set only by kInquiry. RunFlow then marks PinPadVerified, which DoLoginTAC accepts in place of
  // PinVerified.
  bool pad_success_verifies = false;  // a confirmed prompt on a reader pad counts as a verified PIN
  std::string (*title)(const CardSession&) = nullptr;
  std::string (*short_title)(const CardSession&, int32_t reader_type) = nullptr;
  TransactionTexts (*texts)(const CardSession&, Shown) = nullptr;
};

// Turns a constant title into a function that fits Flow::title; FixedShort does the same and
// ignores the reader type.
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
// Only a pad reader gets the first title; a computer-PIN reader gets the other.
std::string PayMoneyShortTitle(const CardSession&, int32_t reader_type) {
  return reader_type == kPadReader ? "購貨確認" : "轉帳確認";
}
// The page's TxnName with a fixed suffix; an empty TxnName leaves only the suffix.
std::string NetbankTitle(const CardSession& s) {
  return s.TxnName + "確認";
}
std::string NetbankShortTitle(const CardSession& s, int32_t) {
  return NetbankTitle(s);
}

// PCodes that get the short prompt on both second-generation reader types in kTransfer and
// kInsBorrow.
const std::vector<std::string_view> kTransferCodes = {"2521", "2522", "2523", "2524"};

// A list made of two: the rows below share their first entries.
template <typename T>
std::vector<T> Concat(std::vector<T> head, const std::vector<T>& tail) {
  // head arrives by value, so the shared lists it is built from stay unchanged.
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// The key is opened before the account check. The record is 4 + 16 + 8 = 28 characters in either
// order: AccountNo before FdChkCode for 2590, FdChkCode first for any other PCode. An ordinary
// reader, or PCode 1500 on any reader, asks the card directly.
const Flow kInquiry{
    .steps = {Width(In::kFdChkCode, 8, kFdChkCodeInvalid),
              Width(In::kAccountNo, 16, kAccountNoInvalid), Width(In::kPCode, 4, kPCodeInvalid),
              transaction::kOpenByNono, transaction::kAccountCheck},
    .records = {{{"2590"}, {In::kAccountNo, In::kFdChkCode}},
                {{}, {In::kFdChkCode, In::kAccountNo}}},
    .record_length = 28,
    .ordinary = OrdinaryReader::kDirect,
    .direct_pcode = "1500",
    .choice = PromptChoice::kAlwaysShort,
    .prompt_pin = PromptPin::kVerifiedOnComputerOnly,
    .pad_success_verifies = true,
    .title = Fixed<kInquiryTitle>,
    .short_title = FixedShort<kInquiryTitle>,
    .texts = NoTexts};

// The inputs every payment-like flow checks first.
const std::vector<Step> kServerInputs = {Width(In::kFdId, 8, kFdIdInvalid),
                                         Width(In::kFdChkCode, 8, kFdChkCodeInvalid)};

// Width steps shared by the flows; each failure reports its own code.
const Step kPCodeStep = Width(In::kPCode, 4, kPCodeInvalid);
const Step kAmountStep = Width(In::kAmount, 14, kAmountInvalid);
const Step kDateStep = Width(In::kServerDateTime, 14, kServerDateTimeInvalid);
const Step kInAccountStep = Width(In::kInAccountNo, 16, kInAccountNoInvalid);
const Step kAccountStep = Width(In::kAccountNo, 16, kAccountNoInvalid);
const Step kInBankStep = Width(In::kInBankNo, 8, kInBankNoInvalid);

// The common record head, 14 + 8 + 8 + 14 = 44 characters after PCode.
const std::vector<In> kAmountFirst = {In::kAmount, In::kFdId, In::kFdChkCode, In::kServerDateTime};

// Both layouts come to 80: 4 + 14 + 16 + 16 + 8 + 8 + 14 for 2581 and 2584, otherwise 4 + 44 + 16
// + 16. The account is checked against the card before InBankNo and before the key is opened.
const Flow kTransfer{
    .steps =
        Concat(kServerInputs, {kPCodeStep, kAmountStep, kDateStep, kInAccountStep, kAccountStep,
                               transaction::kAccountCheck, kInBankStep, transaction::kOpenByNono}),
    .records = {{{"2581", "2584"},
                 {In::kAmount, In::kInAccountNo, In::kAccountNo, In::kFdId, In::kFdChkCode,
                  In::kServerDateTime}},
                {{}, Concat(kAmountFirst, {In::kInAccountNo, In::kAccountNo})}},
    .record_length = 80,
    .short_on_pad = Concat<std::string_view>({"2581", "2584"}, kTransferCodes),
    .short_on_computer = kTransferCodes,
    .title = Fixed<kTransferTitle>,
    .short_title = FixedShort<kTransferTitle>,
    .texts = TransferTexts};

// The record is 4 + 44 + 5 (FeeType) + 16 + 16 = 85 characters.
const Flow kPayTax{
    .steps = Concat(kServerInputs, {Width(In::kFeeType, 5, kFeeTypeInvalid), kPCodeStep,
                                    kAmountStep, kDateStep, kInAccountStep, kAccountStep,
                                    transaction::kAccountCheck, transaction::kOpenByNono}),
    .records = {{{}, Concat(kAmountFirst, {In::kFeeType, In::kAccountNo, In::kInAccountNo})}},
    .record_length = 85,
    .short_on_pad = {"2531", "2532"},
    .short_on_computer = {"2531", "2532"},
    .title = Fixed<kPayTaxTitle>,
    .short_title = FixedShort<kPayTaxTitle>,
    .texts = PayTaxTexts};

// The record is 64 characters either way: 4 + 14 + 16 + 8 + 8 + 14 for 2583, else 4 + 44 + 16.
// FeeName must only be non-empty and is not in the record. 2583 gets the short prompt only on a
// pad reader.
const Flow kPayFee{
    .steps = Concat(kServerInputs,
                    {kPCodeStep, kAmountStep, kDateStep, kAccountStep, transaction::kAccountCheck,
                     NonEmpty(In::kFeeName, kFeeNameInvalid), transaction::kOpenByNono}),
    .records = {{{"2583"},
                 {In::kAmount, In::kAccountNo, In::kFdId, In::kFdChkCode, In::kServerDateTime}},
                {{}, Concat(kAmountFirst, {In::kAccountNo})}},
    .record_length = 64,
    .short_on_pad = {"2583", "2561", "2562", "2563", "2564"},
    .short_on_computer = {"2561", "2562", "2563", "2564"},
    .title = Fixed<kPayFeeTitle>,
    .short_title = FixedShort<kPayFeeTitle>,
    .texts = PayFeeTexts};

// The record matches kTransfer's, 80 characters. The account is checked only when Kind is "2", and
// only after the key is open. On an ordinary reader the dialog is shown once, with the card kept
// connected.
const Flow kInsBorrow{
    .steps = Concat(kServerInputs, {kPCodeStep, kAmountStep, kDateStep, kInAccountStep,
                                    kAccountStep, NonEmpty(In::kAccountName, kAccountNameInvalid),
                                    NonEmpty(In::kKind, kKindInvalid), kInBankStep,
                                    transaction::kOpenByNono, transaction::kAccountCheckIfKind2}),
    .records = {{{"2581", "2582"},
                 {In::kAmount, In::kInAccountNo, In::kAccountNo, In::kFdId, In::kFdChkCode,
                  In::kServerDateTime}},
                {{}, Concat(kAmountFirst, {In::kInAccountNo, In::kAccountNo})}},
    .record_length = 80,
    .ordinary = OrdinaryReader::kConfirmOnce,
    .short_on_pad = Concat<std::string_view>({"2581", "2582"}, kTransferCodes),
    .short_on_computer = kTransferCodes,
    .title = InsBorrowTitle,
    .short_title = InsBorrowShortTitle,
    .texts = InsBorrowTexts};

// The record is 4 + 44 + 30 (MerchantId) + 16 = 94 characters.
const Flow kPayMoney{
    .steps = Concat(kServerInputs, {kPCodeStep, kAmountStep, kDateStep,
                                    Width(In::kMerchantId, 30, kMerchantIdInvalid), kAccountStep,
                                    transaction::kAccountCheck, transaction::kOpenByNono}),
    .records = {{{}, Concat(kAmountFirst, {In::kMerchantId, In::kAccountNo})}},
    .record_length = 94,
    .short_on_pad = {"2541"},
    .short_on_computer = {"2541"},
    .title = Fixed<kPayMoneyTitle>,
    .short_title = PayMoneyShortTitle,
    .texts = PayMoneyTexts};

// The key is opened with the fixed key and there is no account check; TxnType and Channel failures
// both report kParameterError. The record is 4 + 16 + 8 + 8 + 14 + 2 + 1 = 53 characters. A pad
// reader gets the short prompt unless it is kFullTemplateReader, while a computer-PIN reader
// always gets the detailed one.
const Flow kNetbank{
    .steps = {kPCodeStep, Width(In::kFdId, 8, kFdIdInvalid),
              Width(In::kFdChkCode, 8, kFdChkCodeInvalid), kDateStep,
              Width(In::kTxnType, 1, kParameterError), Width(In::kChannel, 2, kParameterError),
              kAccountStep, transaction::kOpenByFixedKey},
    .records = {{{},
                 {In::kAccountNo, In::kFdId, In::kFdChkCode, In::kServerDateTime, In::kChannel,
                  In::kTxnType}}},
    .record_length = 53,
    .choice = PromptChoice::kDetailedOnFullTemplateReader,
    .title = NetbankTitle,
    .short_title = NetbankShortTitle,
    .texts = NetbankTexts};

// An exact match on the whole code.
bool Contains(const std::vector<std::string_view>& codes, std::string_view code) {
  return std::find(codes.begin(), codes.end(), code) != codes.end();
}

// Rules are tried in order, and the first whose list holds PCode or is empty wins, so a catch-all
// rule must come last. With no match the record is PCode alone.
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
  // Cuts bytes 1 to 8 as text and bytes 11 to 18 as hex. RunFlow calls this only after
  // RequireResponseData has confirmed 19 bytes. EncTAC and SessionTAC are CardTAC and WorkKey
  // encrypted.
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
  // A failed PIN verification ends here with its result, and no TAC is asked for.
  int32_t result = VerifyPIN(session, pin);
  if (result != 0) return result;
  // Copied before ReadBasicData, so the comparison below sees the card number from before the
  // reconnection.
  const std::string card_before = session.CardNo;
  if ((result = ReadBasicData(session)) != 0) return result;
  // A different card ends with kCardChanged even when its PIN verified.
  if (session.CardNo != card_before) return session.RecordResult(kCardChanged);
  return transaction::SendComputeTac(session, record, length);
}

// -1 means the dialog neither cancelled nor timed out; callers go on only when the returned value
// is negative.
int32_t ConfirmationOutcome(CardSession& session, int32_t dialog_result) {
  if (dialog_result == kTransferDlgCancel) return session.RecordResult(kUserCancel);
  if (dialog_result == kTransferDlgTimedOut) return session.RecordResult(kConfirmTimeout);
  return -1;  // none: the caller decides
}

// Shows the confirmation dialog through the session's prompt port; without
// a port it counts as cancelled.
int32_t ShowConfirmation(CardSession& session, const Flow& flow) {
  // A missing port yields cancel, so both confirmation paths end with kUserCancel rather than
  // loop.
  PromptPort* port = session.ports().prompts;
  if (port == nullptr) return kTransferDlgCancel;
  // The dialog watches the reader the page chose when it opened.
  const ConfirmationRequest request{.title = flow.title(session),
                                    .texts = flow.texts(session, Shown::kConfirmation),
                                    .card_absent = [&session, reader = session.ReaderName] {
                                      // The reader name is captured by value when the request is
                                      // built, while session is captured by reference, so each
                                      // look uses the context the session holds at that moment.
                                      return IsCardAbsent(session, reader);
                                    }};
  return port->RunConfirmation(request);
}

// The card is pulled out and pushed back in while the dialog counts down;
// only the same card, with the PIN verified again, gets to compute the TAC.
int32_t ConfirmByReinsertion(CardSession& session, const Flow& flow, PinArgument pin,
                             std::string_view record) {
  // A clock on the session's ports takes precedence; otherwise the system clock is used.
  Clock& clock =
      session.ports().clock != nullptr ? *session.ports().clock : SystemClock::Instance();
  for (;;) {
    // The card is released before the dialog so it can be pulled out and pushed back in.
    DisconnectCard(session);
    const int32_t shown = ShowConfirmation(session, flow);

    DisconnectCard(session);
    // The driver is reconnected as well as the card. Its result is not checked, so a failure shows
    // up as ConnectCard failing, which is retried once after kReconnectPauseMs.
    ConnectDriver(session, session.HostKind);
    bool connected = ConnectCard(session) == 0;
    if (!connected) {
      clock.SleepMs(kReconnectPauseMs);
      connected = ConnectCard(session) == 0;
    }
    // Only OK with a connected card leaves the loop this way; OK without a card shows the dialog
    // again with no message.
    if (shown == kTransferDlgOk && connected) {
      return ComputeOnReinsertedCard(session, pin, record, flow.record_length);
    }
    if (const int32_t ended = ConfirmationOutcome(session, shown); ended >= 0) return ended;
    // A dialog that saw the card gone records kCardNotConnected, tells the user, and loops. Only
    // cancel, timeout, or OK with the card back ends the loop.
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
  // The card is not released before the dialog. Any result other than cancel, timeout or no-card
  // goes on to reconnect the card, verify the PIN again and compare the card number.
  const int32_t shown = ShowConfirmation(session, flow);
  if (const int32_t ended = ConfirmationOutcome(session, shown); ended >= 0) return ended;
  if (shown == kTransferDlgNoCard) return session.RecordResult(kCardNotConnected);
  int32_t result = DisconnectCard(session);
  if (result != 0) return result;
  if ((result = ConnectCard(session)) != 0) return result;
  return ComputeOnReinsertedCard(session, pin, record, flow.record_length);
}

// With kByPCode, kPayFee with PCode 2583 is short on a pad reader and detailed on a computer-PIN
// reader, whose list lacks 2583.
bool UsesShortPrompt(const CardSession& session, const Flow& flow) {
  switch (flow.choice) {
    case PromptChoice::kAlwaysShort:
      return true;
    case PromptChoice::kDetailedOnFullTemplateReader:
      return session.ReaderType == kPadReader && session.ReaderName != kFullTemplateReader;
    case PromptChoice::kByPCode:
      return Contains(session.ReaderType == kPadReader ? flow.short_on_pad : flow.short_on_computer,
                      session.PCode);
  }
  return false;
}

// For kInquiry the prompt gets the PIN already verified on the computer, and only on a
// computer-PIN reader; a pad reader gets an empty PIN. Other flows pass the argument, or an empty
// string when none was given.
std::string PromptPinText(const CardSession& session, const Flow& flow, PinArgument pin) {
  if (flow.prompt_pin == PromptPin::kVerifiedOnComputerOnly) {
    return session.ReaderType == kComputerPinReader ? session.VerifiedPin : std::string();
  }
  return std::string(pin.value_or(std::string_view{}));
}

// The second-generation reader prompt runs the card job while the user
// confirms on the reader.
int32_t ReaderPromptHandOff(CardSession& session, const Flow& flow, PinArgument pin,
                            std::string_view record) {
  const bool pad = session.ReaderType == kPadReader;
  const bool short_prompt = UsesShortPrompt(session, flow);
  ReaderPromptRequest request{.reader_type = session.ReaderType};
  if (short_prompt) {
    request.kind = ReaderPromptKind::kShort;
    request.title = flow.short_title(session, session.ReaderType);
    request.instruction = pad ? kPadInstruction : kSpacedInstruction;
  } else {
    request.kind = ReaderPromptKind::kDetailed;
    request.title = flow.title(session);
    request.instruction = pad ? kShortPadInstruction : kSpacedInstruction;
    request.texts = flow.texts(session, Shown::kDetailedPrompt);
  }
  // The job is captured by reference below, so ShowReaderPrompt has to run it before this function
  // returns; sent and last are read right after.
  TransactionPadJob job{.kind = request.kind,
                        .reader_type = session.ReaderType,
                        .pin = PromptPinText(session, flow, pin),
                        .command = card_commands::ComputeTac(record, flow.record_length)};
  request.job = [&session, &job] { return job.Run(session); };
  const int32_t outcome = ShowReaderPrompt(session, request);
  // When the job sent nothing, the previous response stays in ResponseBuffer.
  if (job.sent) {
    // The prompt's exchanges replace the session's last response, as any
    // exchange does; the flow cuts the TAC from it.
    session.ResponseBuffer.fill(0);
    KeepResponse(session, job.last);
  }
  // Escape is the user's cancel on either prompt.
  return session.RecordResult(outcome == kPromptCancel ? kUserCancel : outcome);
}

// The three reader types every flow accepts; any other value stops the flow before the card is
// read.
bool ValidReaderType(int32_t reader_type) {
  return reader_type == kOrdinaryReader || reader_type == kPadReader ||
         reader_type == kComputerPinReader;
}

// The common procedure of every flow with a transaction record.
int32_t RunFlow(CardSession& session, const Flow& flow, PinArgument pin) {
  if (!ValidReaderType(session.ReaderType)) return session.RecordResult(kReaderTypeInvalid);
  // An ordinary reader always needs the PIN argument, a computer-PIN reader needs it unless the
  // flow uses the verified PIN, and a pad reader never does.
  const bool pin_from_computer =
      session.ReaderType == kOrdinaryReader ||
      (session.ReaderType == kComputerPinReader && flow.prompt_pin == PromptPin::kArgument);
  // A missing PIN, or one longer than kPinBlockMax, fails as kParameterError before the card is
  // touched.
  if (pin_from_computer && (!pin || pin->size() > kPinBlockMax)) {
    return session.RecordResult(kParameterError);
  }
  int32_t result = ReadBasicData(session);
  if (result != 0) return result;
  // The steps come after ReadBasicData; a failed read stops the flow before any input is checked.
  if ((result = transaction::RunSteps(session, flow.steps)) != 0) return result;
  std::string record = Record(session, flow);

  // For example, kInquiry with PCode 1500 on a pad reader goes direct, so no prompt is shown and
  // PinPadVerified stays unset.
  const bool direct =
      (!flow.direct_pcode.empty() && session.PCode == flow.direct_pcode) ||
      (session.ReaderType == kOrdinaryReader && flow.ordinary == OrdinaryReader::kDirect);
  if (direct) {
    result = transaction::SendComputeTac(session, record, flow.record_length);
  } else if (session.ReaderType == kOrdinaryReader) {
    // The default kConfirmLoop, used by every flow except kInsBorrow, takes the reinsertion loop.
    result = flow.ordinary == OrdinaryReader::kConfirmOnce
                 ? ConfirmOnce(session, flow, pin, record)
                 : ConfirmByReinsertion(session, flow, pin, record);
  } else {
    result = ReaderPromptHandOff(session, flow, pin, record);
    if (result == 0 && session.ReaderType == kPadReader && flow.pad_success_verifies) {
      session.PinPadVerified = true;
    }
  }
  // Wiped on every path that built it, before the result is looked at.
  SecureWipe(record);
  if (result != 0) return result;
  // The TAC fields need 19 bytes of response; fewer fails the flow instead of publishing zeros.
  if ((result = transaction::RequireResponseData(session, transaction::kTacResponseEnd)) != 0) {
    return result;
  }
  PublishTacOutputs(session);
  return 0;
}

}  // namespace

bool CheckAccountOnCard(const CardSession& session, std::string_view account) {
  // kAnyAccountIssuer accepts every account without looking at the card's list.
  if (session.IssuerBankNo == kAnyAccountIssuer) return true;
  // An empty slot reads as the zero account; it is no account of the card.
  return account != kZeroAccount && std::find(session.AccountNo.begin(), session.AccountNo.end(),
                                              account) != session.AccountNo.end();
}

// Either form of PIN verification suffices. The key is opened before the card data is read, and
// every AccountNo entry joins the text between CardNo and WorkKey.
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

// Each entry point hands its Flow to RunFlow; the Flow alone decides steps, record and prompt.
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
// new_val is passed on as the PIN argument, which kNetbank requires on ordinary and computer-PIN
// readers.
int32_t DoNetbankTAC(CardSession& s, PinArgument new_val) {
  return RunFlow(s, kNetbank, new_val);
}

}  // namespace qvl
