// The flow runner on the scripted ports: for each reader type, how the
// card is asked for the TAC (directly, after the confirmation dialog, or
// through a short or detailed reader prompt), which commands reach the
// card, what the user is shown, and what the flow gives back.
#include "engine/transaction_flows.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "base/text_helpers.h"
#include "engine/activation.h"
#include "engine/reader_prompt_texts.h"
#include "engine/result_codes.h"
#include "fake_clock.h"
#include "scripted_pcsc.h"
#include "sealing.h"
#include "ui/scripted/scripted_prompts.h"

namespace qvl {
namespace {

using enum UserAction;
using testing_support::RecordResponse;
using testing_support::SealHex;

// Protect seals kWorkKey under kNonoKey or kFixedKey, and ExpectPublishedTac wants outputs sealed
// under kWorkKey, so a flow passes only if it opens the session key with the key it was sealed
// under.
constexpr char kNonoKey[] = "N0n0K3yF0rT3st!!";
constexpr char kFixedKey[] = "F1x3dK3yF0rT3st!";
constexpr char kWorkKey[] = "ATMq7Zr2Lp9Xw3Rt";
constexpr char kReader[] = "Virtual PCD 00 00";
// The context every re-established context in the loop scripts must come back as.
constexpr PcscContext kContext = 0x1001;

// The card: two accounts of the issuer's, and its number.
const std::string kIssuer = "00812345";
// ScriptBasicData serves this as record 3 and kOut as record 4; the activation record uses this
// account, the other flows use kOut.
const std::string kCardAccount = "0081234500000401";
const std::string kOut = "0081234500000402";  // the paying account, the card's second
const std::string kCardNoHex = "00812345000000040000000000000004";

// The page's inputs, valid for every flow.
const std::string kFd = "12345678";
const std::string kChk = "87654321";
const std::string kIn = "0040000012345678";
const std::string kInBank = "00400000";
const std::string kAmount = "00000000150000";  // 1500 through the amount setter
const std::string kDate = "20140305080910";
// 14 + 8 + 8 + 14 = 44 characters: amount, FdId, check code, then date, in the order the records
// use them together.
const std::string kServer = kAmount + kFd + kChk + kDate;
const std::string kMerchant = "M12345678901234567890123456789";

// VERIFY with header 0020 0010 and Lc 08: "1234" padded with F to 16 digits, or 8 bytes; the
// template is the same command with no digits in its data.
const std::string kVerify1234 = "00200010081234FFFFFFFFFFFF";
const std::string kVerifyTemplate = "0020001008FFFFFFFFFFFFFFFF";
// Answered 9000 in every script, and the first command each flow sends.
const std::string kSelectBasic = "00A40200021001";
// Format byte, 8 sequence digits, key version, the TAC's 8 bytes.
const std::string kIccSeqNo = "12345678";
const std::string kCardTac = "A1A2A3A4A5A6A7A8";
// Format byte, 31..38 which are the ASCII digits of kIccSeqNo, two key version bytes, the 8 TAC
// bytes, then status 9000.
const std::string kTacResponse =
    "00"
    "3132333435363738"
    "0000" +
    kCardTac + "9000";

// Builds the compute-TAC command: header 00E21080, Lc as the record length in one hex byte, the
// record's characters as hex, then Le 00. For kInquiryRecord, 4 + 8 + 16 = 28 characters, so Lc is
// 1C.
std::string ComputeTac(const std::string& record) {
  const uint8_t lc = static_cast<uint8_t>(record.size());
  return "00E21080" + BytesToHex({&lc, 1}) +
         BytesToHex({reinterpret_cast<const uint8_t*>(record.data()), record.size()}) + "00";
}

// How the card is asked, as the user and the card see it.
enum class Path {
  kDirect,          // no dialog: the TAC at once
  kConfirmLoop,     // card out and back while the dialog counts down, reconnecting
  kConfirmOnce,     // one showing of the dialog, then a reconnection
  kShortPrompt,     // the reader prompt with title and instruction
  kDetailedPrompt,  // the reader prompt with the transaction's values
};

using FlowCall = int32_t (*)(CardSession&, PinArgument);

// A session connected to the card on the usual reader, every input valid;
// the card moves out and back as the scripted user moves it.
struct FlowStand {
  // The ports are the scripted PC/SC, no shared store, the scripted prompts and the fake clock;
  // the card hook keeps pcsc.card_present in step with the scripted user pulling and inserting the
  // card.
  explicit FlowStand(int32_t reader_type)
      : session(SessionPorts{&pcsc, nullptr, &prompts, &clock}, Keys()) {
    pcsc.AnswerPresence(true);
    prompts.set_card_hook([this](UserAction move) { pcsc.card_present = move == kInsertCard; });
    session.ReaderType = reader_type;
    session.Context = kContext;
    // A card handle with CardConnectedHere set makes the session start connected, so scripts open
    // with commands rather than a Connect.
    session.Card = 0x2002;
    session.CardConnectedHere = true;
    session.ReaderName = kReader;
    session.NonoKey = kNonoKey;
    session.PCode = "2500";
    session.FdId = kFd;
    session.FdChkCode = kChk;
    session.AccountNoInput = kOut;
    session.InBankNo = kInBank;
    session.InAccountNo = kIn;
    session.WriteAmount("1500");
    session.ServerDateTime = kDate;
    session.FeeType = "FT001";
    session.FeeName = "WATER";
    session.InAccountNoShow = "BILL-7781";
    session.Kind = "2";
    session.AccountName = "POLICY 88";
    session.MerchantId = kMerchant;
    session.TxnName = "約定轉帳";
    session.TxnType = "A";
    session.Channel = "07";
  }
  // Checked as each stand goes out of scope, so every loop case must use its whole script,
  // including cases that ended early.
  ~FlowStand() { EXPECT_TRUE(pcsc.Done()) << "PC/SC script not used up"; }

  static Settings Keys() {
    Settings settings;
    settings.key_char_table = std::string(1000, 'K');
    // The same key Protect(true) seals with, so fixed-key flows can open SessionKey.
    settings.fixed_key = kFixedKey;
    return settings;
  }
  // The session key block the page sends, sealed under the flow's key.
  void Protect(bool fixed_key) {
    // Sealing under the other key would make the flow open a different work key, and every sealed
    // output checked afterwards would differ.
    session.SessionKey = SealHex(fixed_key ? kFixedKey : kNonoKey, kWorkKey);
  }

  // The card's basic data, as every flow reads it first.
  void ScriptBasicData(const std::string& card_no_hex = kCardNoHex) {
    // The flow must send these in this order: select, records 1 to 4 with 00B2xx0400, records 05
    // to 0A as 16 spaces each, then a 16-byte read of the card number.
    pcsc.Apdu(kSelectBasic, "9000")
        .Apdu("00B2010400", RecordResponse(kIssuer))
        .Apdu("00B2020400", RecordResponse(std::string(30, '\xAB')))
        .Apdu("00B2030400", RecordResponse(kCardAccount))
        .Apdu("00B2040400", RecordResponse(kOut));
    for (const char* record : {"05", "06", "07", "08", "09", "0A"}) {
      pcsc.Apdu(std::string("00B2") + record + "0400", RecordResponse(std::string(16, ' ')));
    }
    // card_no_hex lets a test put a different card back in.
    pcsc.Apdu("00B0000010", card_no_hex + "9000");
  }
  // The card connected again: the basic file is selected already, and the
  // first record shows an issuer other than the home bank.
  void ScriptReconnect() {
    // Only the select and record 1 follow the Connect; the rest of the basic data comes after the
    // PIN in ScriptOnCardPutBack.
    pcsc.Connect().Apdu(kSelectBasic, "9000").Apdu("00B2010400", RecordResponse(kIssuer));
  }
  // After the card came back: the PIN again, the same card, then the TAC.
  void ScriptOnCardPutBack(const std::string& record) {
    // The card was out, so the PIN is verified again (VerifiedPin is "1234" in these tests) before
    // its number is compared and the TAC asked.
    pcsc.Apdu(kVerify1234, "9000");
    ScriptBasicData();
    pcsc.Apdu(ComputeTac(record), kTacResponse);
  }

  // The outputs are the protected forms of what the card answered.
  void ExpectPublishedTac() {
    EXPECT_EQ(session.IccSeqNo, kIccSeqNo);
    EXPECT_EQ(session.CardTAC, kCardTac);
    // EncTAC and SessionTAC are sealed under the work key, so a flow that opened the wrong session
    // key fails here.
    EXPECT_EQ(session.EncTAC, SealHex(kWorkKey, kCardTac));
    EXPECT_EQ(session.SessionTAC, SealHex(kWorkKey, kWorkKey));
  }

  testing_support::ScriptedPcsc pcsc;
  ScriptedPrompts prompts;
  testing_support::FakeClock clock;
  CardSession session;
};

// The scripted user pulls the card, puts it back and confirms, in that order.
const std::vector<ScriptStep> kOutInOk = {{1, kPullCard}, {2, kInsertCard}, {3, kOk}};

struct FlowCase {
  const char* name;
  FlowCall call;
  bool fixed_key;
  int32_t reader_type;
  std::string pcode;
  std::string kind;
  std::string reader;  // empty: the usual reader
  PinArgument pin;
  Path path;
  std::string record;  // the compute-TAC record
  std::string verify;  // the VERIFY sent before the TAC by the prompt; empty: none
  std::string title;   // of the dialog shown; empty with the direct path
  // Only the pad reader's short inquiry prompt sets PinPadVerified.
  bool pad_verified = false;
};

const char kPin[] = "1234";
// PCode, check code and paying account: 4 + 8 + 16 = 28 characters.
const std::string kInquiryRecord = "2500" + kChk + kOut;
const std::string kTransferRecord = "2500" + kServer + kIn + kOut;
// 2581 orders its fields differently from 2500: amount and both accounts first, then FdId, check
// code and date.
const std::string kTransferRecord2581 = "2581" + kAmount + kIn + kOut + kFd + kChk + kDate;
const std::string kBorrowRecord2582 = "2582" + kAmount + kIn + kOut + kFd + kChk + kDate;
const std::string kNetbankRecord = "2500" + kOut + kFd + kChk + kDate + "07" + "A";

// For each case a fresh stand is scripted for its path, the flow runs, and then the card commands,
// published TAC, PinPadVerified and single shown prompt are checked.
TEST(FlowRunner, AsksTheCardByReaderTypeModeAndPrompt) {
  using enum Path;
  // clang-format off
  const FlowCase cases[] = {
      {"inquiry, ordinary reader: direct", DoInquiryTAC, false, 1, "2500", "2", "", kPin,
       kDirect, kInquiryRecord, "", ""},
      {"inquiry, PCode 1500 on the pad reader: direct", DoInquiryTAC, false, 2, "1500", "2", "",
       std::nullopt, kDirect, "1500" + kChk + kOut, "", ""},
      {"inquiry, pad reader: short prompt, no VERIFY", DoInquiryTAC, false, 2, "2500", "2", "",
       std::nullopt, kShortPrompt, kInquiryRecord, "", "餘額查詢", true},
      {"inquiry, type 3: the PIN verified before, not the argument", DoInquiryTAC, false, 3,
       "2500", "2", "", "9999", kShortPrompt, kInquiryRecord, kVerify1234, "餘額查詢"},
      {"transfer, ordinary reader: confirmation loop", DoTransferTAC, false, 1, "2500", "2", "",
       kPin, kConfirmLoop, kTransferRecord, "", "轉帳確認"},
      {"transfer 2581, pad reader: short", DoTransferTAC, false, 2, "2581", "2", "",
       std::nullopt, kShortPrompt, kTransferRecord2581, "", "轉帳確認"},
      {"transfer 2500, pad reader: detailed with the template", DoTransferTAC, false, 2, "2500",
       "2", "", std::nullopt, kDetailedPrompt, kTransferRecord, kVerifyTemplate, "轉帳確認"},
      {"transfer 2581, type 3: detailed", DoTransferTAC, false, 3, "2581", "2", "", kPin,
       kDetailedPrompt, kTransferRecord2581, kVerify1234, "轉帳確認"},
      {"transfer 2523, type 3: short", DoTransferTAC, false, 3, "2523", "2", "", kPin,
       kShortPrompt, "2523" + kServer + kIn + kOut, kVerify1234, "轉帳確認"},
      {"policy repayment, ordinary reader: one confirmation", DoInsBorrowTAC, false, 1, "2500",
       "2", "", kPin, kConfirmOnce, kTransferRecord, "", "保單還款確認"},
      {"policy loan 2582, pad reader: short", DoInsBorrowTAC, false, 2, "2582", "1", "",
       std::nullopt, kShortPrompt, kBorrowRecord2582, "", "保單借款確認"},
      {"policy repayment 2582, type 3: detailed", DoInsBorrowTAC, false, 3, "2582", "2", "", kPin,
       kDetailedPrompt, kBorrowRecord2582, kVerify1234, "保單還款確認"},
      {"tax, ordinary reader: confirmation loop", DoPayTaxTAC, false, 1, "2500", "2", "", kPin,
       kConfirmLoop, "2500" + kServer + "FT001" + kOut + kIn, "", "繳費稅確認"},
      {"fee 2583, pad reader: short", DoPayFeeTAC, false, 2, "2583", "2", "", std::nullopt,
       kShortPrompt, "2583" + kAmount + kOut + kFd + kChk + kDate, "", "全國繳費稅確認"},
      {"fee 2583, type 3: detailed", DoPayFeeTAC, false, 3, "2583", "2", "", kPin,
       kDetailedPrompt, "2583" + kAmount + kOut + kFd + kChk + kDate, kVerify1234,
       "全國繳費稅確認"},
      {"purchase 2541, pad reader: its own short title", DoPayMoneyTAC, false, 2, "2541", "2",
       "", std::nullopt, kShortPrompt, "2541" + kServer + kMerchant + kOut, "", "購貨確認"},
      {"purchase 2541, type 3: the transfer's short title", DoPayMoneyTAC, false, 3, "2541", "2",
       "", kPin, kShortPrompt, "2541" + kServer + kMerchant + kOut, kVerify1234, "轉帳確認"},
      {"net bank, ordinary reader: confirmation loop", DoNetbankTAC, true, 1, "2500", "2", "",
       kPin, kConfirmLoop, kNetbankRecord, "", "約定轉帳確認"},
      {"net bank, pad reader: short", DoNetbankTAC, true, 2, "2500", "2", "", std::nullopt,
       kShortPrompt, kNetbankRecord, "", "約定轉帳確認"},
      {"net bank, the full-template reader: detailed", DoNetbankTAC, true, 2, "2500", "2",
       reader_prompt_texts::kFullTemplateReader, std::nullopt, kDetailedPrompt, kNetbankRecord,
       kVerifyTemplate, "約定轉帳確認"},
      {"net bank, type 3: detailed", DoNetbankTAC, true, 3, "2500", "2", "", kPin,
       kDetailedPrompt, kNetbankRecord, kVerify1234, "約定轉帳確認"},
  };
  // clang-format on
  for (const FlowCase& c : cases) {
    SCOPED_TRACE(c.name);
    FlowStand stand(c.reader_type);
    // An empty reader in the case keeps kReader.
    if (!c.reader.empty()) stand.session.ReaderName = c.reader;
    stand.session.PCode = c.pcode;
    stand.session.Kind = c.kind;
    // Set for every case: on type 3 the VERIFY carries this PIN, not the argument, as the "9999"
    // case shows with kVerify1234.
    stand.session.VerifiedPin = kPin;
    stand.Protect(c.fixed_key);

    // Every path reads the basic data first, before any dialog or prompt.
    stand.ScriptBasicData();
    switch (c.path) {
      case Path::kDirect:
        stand.pcsc.Apdu(ComputeTac(c.record), kTacResponse);
        break;
      case Path::kConfirmLoop:
        // The loop disconnects twice and establishes a new context before reconnecting; the single
        // showing disconnects once and keeps its context.
        stand.prompts.Expect(kOutInOk);
        stand.pcsc.Disconnect().Disconnect().Establish(kContext);
        stand.ScriptReconnect();
        stand.ScriptOnCardPutBack(c.record);
        break;
      case Path::kConfirmOnce:
        stand.prompts.Expect(kOutInOk);
        stand.pcsc.Disconnect();
        stand.ScriptReconnect();
        stand.ScriptOnCardPutBack(c.record);
        break;
      case Path::kShortPrompt:
      case Path::kDetailedPrompt:
        // No VERIFY for the pad reader's short prompt, the template for its detailed one,
        // kVerify1234 on type 3.
        if (!c.verify.empty()) stand.pcsc.Apdu(c.verify, "9000");
        stand.pcsc.Apdu(ComputeTac(c.record), kTacResponse);
        break;
    }

    // ErrorInfo is printed only when the flow fails.
    EXPECT_EQ(c.call(stand.session, c.pin), 0) << stand.session.ErrorInfo;
    EXPECT_TRUE(stand.pcsc.Done()) << "the card was not asked as expected";
    stand.ExpectPublishedTac();
    EXPECT_EQ(stand.session.PinPadVerified, c.pad_verified);

    // The direct path shows nothing, so there is no prompt to check.
    if (c.path == Path::kDirect) {
      EXPECT_TRUE(stand.prompts.shown().empty()) << "nothing shown";
      continue;
    }
    // Each other path shows exactly one prompt, even the loop with the card pulled mid-countdown.
    ASSERT_EQ(stand.prompts.shown().size(), 1u);
    const ShownPrompt& shown = stand.prompts.shown().back();
    EXPECT_EQ(shown.title, c.title);
    switch (c.path) {
      case Path::kConfirmLoop:
      case Path::kConfirmOnce:
        EXPECT_EQ(shown.dialog, kTransferDialog);
        EXPECT_EQ(shown.result, kTransferDlgOk);
        break;
      case Path::kShortPrompt:
        EXPECT_EQ(shown.dialog, static_cast<int32_t>(ReaderPromptKind::kShort));
        EXPECT_EQ(shown.reader_type, c.reader_type);
        // On the pad reader the short and detailed prompts use different instructions; type 3 uses
        // the spaced one for both.
        EXPECT_EQ(shown.instruction, c.reader_type == kPadReader
                                         ? reader_prompt_texts::kPadInstruction
                                         : reader_prompt_texts::kSpacedInstruction);
        break;
      default:
        EXPECT_EQ(shown.dialog, static_cast<int32_t>(ReaderPromptKind::kDetailed));
        EXPECT_EQ(shown.reader_type, c.reader_type);
        EXPECT_EQ(shown.instruction, c.reader_type == kPadReader
                                         ? reader_prompt_texts::kShortPadInstruction
                                         : reader_prompt_texts::kSpacedInstruction);
        // Only the first value is checked here; the full texts are checked in the later test.
        EXPECT_FALSE(shown.texts.values[0].empty()) << "the transaction's values are shown";
        break;
    }
  }
}

struct RefusedCase {
  const char* what;
  FlowCall call;
  int32_t reader_type;
  PinArgument pin;
  int32_t result;
};

TEST(FlowRunner, RefusesAReaderTypeOrPinItCannotUseBeforeAnyCardCommand) {
  // 17 digits, one more than the 16 a VERIFY's 8-byte data holds.
  const std::string too_long(17, '1');
  const RefusedCase cases[] = {
      {"no reader type set", DoTransferTAC, 0, kPin, kReaderTypeInvalid},
      {"an unknown reader type", DoInquiryTAC, 4, kPin, kReaderTypeInvalid},
      {"ordinary reader without a PIN", DoTransferTAC, 1, std::nullopt, kParameterError},
      {"ordinary reader, a PIN over a block", DoInquiryTAC, 1, too_long, kParameterError},
      {"type 3 transfer without a PIN", DoTransferTAC, 3, std::nullopt, kParameterError},
      {"type 3 net bank, a PIN over a block", DoNetbankTAC, 3, too_long, kParameterError},
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.what);
    FlowStand stand(c.reader_type);
    // Fixed key only for the net bank flow, as in the main table.
    stand.Protect(c.call == DoNetbankTAC);
    EXPECT_EQ(c.call(stand.session, c.pin), c.result);
    // Refused before any PC/SC call, not even the select of the basic file.
    EXPECT_TRUE(stand.pcsc.calls().empty());
    EXPECT_TRUE(stand.prompts.shown().empty());
  }
}

struct EndedCase {
  const char* what;
  FlowCall call;  // DoTransferTAC: the confirmation loop; DoInsBorrowTAC: one showing
  std::vector<ScriptStep> steps;
  bool card_in = true;  // at the dialog's opening
  int32_t dialog_result;
  int32_t result;
};

TEST(FlowRunner, TheUsersCancelAndTheCountdownEndTheConfirmationWithoutATac) {
  // clang-format off
  const EndedCase cases[] = {
      {"loop: cancel", DoTransferTAC, {{1, kEscape}}, true, kTransferDlgCancel, kUserCancel},
      {"loop: cancel with the card out", DoTransferTAC, {{1, kPullCard}, {2, kEscape}}, true,
       kTransferDlgCancel, kUserCancel},
      {"loop: countdown", DoTransferTAC, {}, true, kTransferDlgTimedOut, kConfirmTimeout},
      {"once: cancel", DoInsBorrowTAC, {{1, kEscape}}, true, kTransferDlgCancel, kUserCancel},
      {"once: countdown", DoInsBorrowTAC, {}, true, kTransferDlgTimedOut, kConfirmTimeout},
      {"once: no card at the opening", DoInsBorrowTAC, {}, false, kTransferDlgNoCard,
       kCardNotConnected},
  };
  // clang-format on
  for (const EndedCase& c : cases) {
    SCOPED_TRACE(c.what);
    FlowStand stand(kOrdinaryReader);
    stand.Protect(false);
    // A stale output that must survive: no ending here gives a TAC.
    stand.session.IccSeqNo = "kept";
    stand.ScriptBasicData();
    // The loop reconnects after its showing even on cancel or timeout; the single showing does not
    // reconnect.
    if (c.call == DoTransferTAC) {
      // The loop reconnects after every showing, whatever its outcome.
      stand.pcsc.Disconnect().Disconnect().Establish(kContext);
      stand.ScriptReconnect();
    }
    // With card_in false the single showing opens without a card, ends as NoCard, and the flow
    // returns kCardNotConnected.
    stand.pcsc.card_present = c.card_in;
    stand.prompts.Expect(c.steps);
    EXPECT_EQ(c.call(stand.session, kPin), c.result);
    EXPECT_EQ(stand.session.IccSeqNo, "kept");
    ASSERT_EQ(stand.prompts.shown().size(), 1u);
    EXPECT_EQ(stand.prompts.shown()[0].result, c.dialog_result);
    if (c.dialog_result == kTransferDlgTimedOut) {
      // An empty step list lets the countdown run out, which takes 45 ticks.
      EXPECT_EQ(stand.prompts.shown()[0].ticks, 45);
    }
    // None of these endings waits out a reconnection pause.
    EXPECT_TRUE(stand.clock.sleeps.empty());
  }
}

TEST(FlowRunner, TheLoopWaitsOutAMissingCardWithANoticeAndAPausedReconnection) {
  FlowStand stand(kOrdinaryReader);
  stand.Protect(false);
  stand.ScriptBasicData();
  // The first showing finds no card; both connects fail, the second after
  // the pause.
  stand.pcsc.Disconnect().Disconnect().Establish(kContext);
  // After the first connect fails the flow pauses once for kReconnectPauseMs and tries again; the
  // second failure sends it to the notice.
  stand.pcsc.Connect(0, AsResult(kScardRemovedCard)).Connect(0, AsResult(kScardRemovedCard));
  // The user reads the notice and puts the card in; the next showing confirms.
  stand.pcsc.Disconnect().Disconnect().Establish(kContext);
  stand.ScriptReconnect();
  stand.ScriptOnCardPutBack(kTransferRecord);
  // The prompts are used in order: the first showing with no card and no steps, the notice after
  // which the card goes in, then the showing that confirms.
  stand.pcsc.card_present = false;
  stand.prompts.Expect({});
  stand.prompts.AfterNextMessageBox(kInsertCard);
  stand.prompts.Expect(kOutInOk);

  EXPECT_EQ(DoTransferTAC(stand.session, kPin), 0) << stand.session.ErrorInfo;
  stand.ExpectPublishedTac();
  EXPECT_EQ(stand.clock.sleeps, std::vector<uint32_t>{kReconnectPauseMs});
  const auto& shown = stand.prompts.shown();
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0].dialog, kTransferDialog);
  EXPECT_EQ(shown[0].result, kTransferDlgNoCard);
  EXPECT_EQ(shown[1].dialog, kMessageBoxDialog);
  EXPECT_EQ(shown[1].instruction, "卡已被拔出..請確認再試!");
  EXPECT_EQ(shown[1].title, "訊息");
  EXPECT_EQ(shown[2].dialog, kTransferDialog);
  EXPECT_EQ(shown[2].result, kTransferDlgOk);
}

// For both confirmation paths, the PIN is verified and the basic data read again before the card
// number is compared, so a different number ends the flow with kCardChanged and no compute-TAC.
TEST(FlowRunner, AnotherCardPutBackIsRefusedAfterItsPinWasVerified) {
  const std::string other_card = "00812345000000030000000000000003";
  for (FlowCall call : {DoTransferTAC, DoInsBorrowTAC}) {
    SCOPED_TRACE(call == DoTransferTAC ? "loop" : "once");
    FlowStand stand(kOrdinaryReader);
    stand.Protect(false);
    stand.ScriptBasicData();
    stand.pcsc.Disconnect();
    // Only the loop disconnects a second time and makes a new context.
    if (call == DoTransferTAC) stand.pcsc.Disconnect().Establish(kContext);
    stand.ScriptReconnect();
    stand.pcsc.Apdu(kVerify1234, "9000");
    stand.ScriptBasicData(other_card);
    stand.prompts.Expect(kOutInOk);
    EXPECT_EQ(call(stand.session, kPin), kCardChanged);
    // CardNo takes the new card's number, while IccSeqNo stays empty since no TAC was asked.
    EXPECT_EQ(stand.session.CardNo, other_card);
    EXPECT_TRUE(stand.session.IccSeqNo.empty());
  }
}

// Only the basic data is scripted, so a key pressed on the short prompt on either reader must end
// the flow before any VERIFY or compute-TAC: Escape as kUserCancel, Enter as kPromptOk.
TEST(FlowRunner, AKeyOnTheReaderPromptBeforeItsJobSendsNoTac) {
  struct KeyCase {
    UserAction key;
    int32_t result;
  };
  for (int32_t reader_type : {kPadReader, kComputerPinReader}) {
    for (const KeyCase& c : {KeyCase{kEscape, kUserCancel}, KeyCase{kOk, kPromptOk}}) {
      SCOPED_TRACE(std::to_string(reader_type) + (c.key == kEscape ? " escape" : " enter"));
      FlowStand stand(reader_type);
      stand.session.PCode = "2522";  // the short prompt on both readers
      stand.Protect(false);
      stand.ScriptBasicData();
      stand.prompts.Expect({{1, c.key}});
      EXPECT_EQ(DoTransferTAC(stand.session, kPin), c.result);
      ASSERT_EQ(stand.prompts.shown().size(), 1u);
      EXPECT_EQ(stand.prompts.shown()[0].dialog, static_cast<int32_t>(ReaderPromptKind::kShort));
    }
  }
}

using Row = std::array<std::string, 4>;

struct TextsCase {
  const char* name;
  FlowCall call;
  bool fixed_key;
  std::string kind;
  std::string title;
  Row labels;
  Row confirmation;                       // the values in the confirmation dialog
  Row detailed;                           // and in the detailed reader prompt
  // The purchase case sets this, since its reader prompt shows a different second label than its
  // dialog.
  const char* detailed_label1 = nullptr;  // the prompt's own second label, if it has one
};

// Each case runs twice, on an ordinary reader for the confirmation dialog and on a computer-PIN
// reader for the detailed prompt, and compares title, empty headers, labels and values.
TEST(FlowRunner, TheConfirmationAndTheDetailedPromptShowTheTransaction) {
  // Values show an account as its first three digits, a slash and the account: kOut starts "008",
  // kIn "004".
  const std::string out = "008/" + kOut;
  const std::string in = "004/" + kIn;
  const std::string date = "2014/03/05 08:09:10";
  // Same kDate with the year counted from 1912: 2014 - 1911 = 103.
  const std::string roc_date = "103/03/05 08:09:10";
  // 1500 from WriteAmount shown with a thousands separator.
  const std::string amount = "1,500";
  const Row transfer = {"轉出帳號", "轉入帳號", "交易日期", "金    額"};
  const Row payment = {"轉出帳號", "繳款類別", "銷帳編號", "金    額"};
  // clang-format off
  const TextsCase cases[] = {
      {"transfer", DoTransferTAC, false, "2", "轉帳確認", transfer,
       {out, in, date, amount}, {out, in, date, amount}},
      {"tax: the category's name in the dialog, its type on the reader", DoPayTaxTAC, false, "2",
       "繳費稅確認", payment, {out, "WATER", "BILL-7781", amount},
       {out, "FT001", "BILL-7781", amount}},
      {"fee", DoPayFeeTAC, false, "2", "全國繳費稅確認", payment,
       {out, "WATER", "BILL-7781", amount}, {out, "WATER", "BILL-7781", amount}},
      {"policy loan: the policy pays, the year on the reader from 1912", DoInsBorrowTAC, false,
       "1", "保單借款確認", transfer, {"POLICY 88", in, date, amount},
       {"POLICY 88", in, roc_date, amount}},
      {"policy repayment", DoInsBorrowTAC, false, "2", "保單還款確認", transfer,
       {out, "POLICY 88", date, amount}, {out, "POLICY 88", roc_date, amount}},
      {"purchase", DoPayMoneyTAC, false, "2", "購貨轉帳確認",
       {"轉出帳號", "特店代號", "交易日期", "金    額"}, {out, kMerchant, date, amount},
       {out, kMerchant, date, amount}, "特約商店"},
      {"net bank", DoNetbankTAC, true, "2", "約定轉帳確認", {"主帳號", "", "交易日期", ""},
       {out, "", date, ""}, {out, "", date, ""}},
  };
  // clang-format on
  for (const TextsCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each is cancelled as soon as it shows: only what it shows counts.
    FlowStand dialog(kOrdinaryReader);
    dialog.session.Kind = c.kind;
    dialog.Protect(c.fixed_key);
    dialog.ScriptBasicData();
    // The policy flow shows its dialog once and does not reconnect after the cancel; the others
    // loop and reconnect.
    if (c.call != DoInsBorrowTAC) {
      dialog.pcsc.Disconnect().Disconnect().Establish(kContext);
      dialog.ScriptReconnect();
    }
    dialog.prompts.Expect({{1, kEscape}});
    EXPECT_EQ(c.call(dialog.session, kPin), kUserCancel);

    // On this reader the detailed prompt comes before any VERIFY, so only the basic data is
    // scripted before Escape.
    FlowStand prompt(kComputerPinReader);
    prompt.session.Kind = c.kind;
    prompt.Protect(c.fixed_key);
    prompt.ScriptBasicData();
    prompt.prompts.Expect({{1, kEscape}});
    EXPECT_EQ(c.call(prompt.session, kPin), kUserCancel);

    ASSERT_EQ(dialog.prompts.shown().size(), 1u);
    ASSERT_EQ(prompt.prompts.shown().size(), 1u);
    const ShownPrompt& in_dialog = dialog.prompts.shown()[0];
    const ShownPrompt& on_reader = prompt.prompts.shown()[0];
    EXPECT_EQ(in_dialog.dialog, kTransferDialog);
    EXPECT_EQ(on_reader.dialog, static_cast<int32_t>(ReaderPromptKind::kDetailed));
    Row prompt_labels = c.labels;
    // Only the detailed prompt takes the case's own second label.
    if (c.detailed_label1 != nullptr) prompt_labels[1] = c.detailed_label1;
    const auto expect_shown = [&](const ShownPrompt& shown, const Row& labels, const Row& values) {
      EXPECT_EQ(shown.title, c.title);
      EXPECT_EQ(shown.texts.header1, "");
      EXPECT_EQ(shown.texts.header2, "");
      EXPECT_EQ(shown.texts.labels, labels);
      EXPECT_EQ(shown.texts.values, values);
    };
    expect_shown(in_dialog, c.labels, c.confirmation);
    expect_shown(on_reader, prompt_labels, c.detailed);
  }
}

// ---- the activation TAC ----

// The card answers every command up to the one the case names, and that
// one as the case says. The TAC the card computed reaches the page even
// when its random number is refused after it; the random number keeps
// its old value then.
TEST(ActivationTac, WhatTheCardGaveBeforeAFailureStays) {
  // The stage whose command fails; the commands before it are answered normally.
  enum Stage { kBasicData, kTac, kRandom };
  struct Case {
    const char* name;
    Stage failing;
    std::string answer;  // of the failing command
    int32_t result;
  };
  const std::string kRandomNo = "0102030405060708";
  const Case cases[] = {
      {"every command answered", kRandom, kRandomNo + "9000", 0},
      {"basic data record 1 refused", kBasicData, "6A83", 0x6A83},
      {"compute-TAC refused", kTac, "6985", 0x6985},
      {"random number refused", kRandom, "6A82", 0x6A82},
      {"random number cut short", kRandom, "0102" + std::string("9000"),
       AsResult(kScardUnexpected)},
  };
  // The activation record uses the card's own account, record 3, where the other flows use kOut.
  const std::string record = "2500" + kCardAccount + kFd + kChk + kDate;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FlowStand stand(kOrdinaryReader);
    stand.session.IccSeqNo = "old seq";
    stand.session.EncTAC = "old tac";
    stand.session.RandomNo = "old random";
    if (c.failing == kBasicData) {
      // A failure at record 1 ends the script there, so no later command may be sent.
      stand.pcsc.Apdu(kSelectBasic, "9000").Apdu("00B2010400", c.answer);
    } else {
      stand.ScriptBasicData();
      stand.pcsc.Apdu(ComputeTac(record), c.failing == kTac ? c.answer : kTacResponse);
      // GET CHALLENGE for 8 bytes, sent only after the compute-TAC was answered.
      if (c.failing == kRandom) stand.pcsc.Apdu("0086000008", c.answer);
    }

    EXPECT_EQ(DoActiveTAC(stand.session), c.result) << stand.session.ErrorInfo;
    // The TAC outputs are set whenever compute-TAC passed, even when the random number then fails;
    // RandomNo changes only on full success.
    const bool tac_given = c.failing == kRandom;
    EXPECT_EQ(stand.session.IccSeqNo, tac_given ? kIccSeqNo : "old seq");
    // Unlike the other flows, EncTAC here holds the card's TAC as it came, not sealed under the
    // work key.
    EXPECT_EQ(stand.session.EncTAC, tac_given ? kCardTac : "old tac") << "as the card gave it";
    EXPECT_EQ(stand.session.RandomNo, c.result == 0 ? kRandomNo : "old random");
  }
}

}  // namespace
}  // namespace qvl
