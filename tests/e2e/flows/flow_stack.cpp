/*
 * Provides the shared helpers and the fixture for the flow tests. The helpers work out expected
 * values independently: hex conversions, values read from the sample settings, the nono key picked
 * from the key table, the texts a dialog should show, and the parts of a compute-TAC answer. The
 * fixture builds a CardSession on ports that point at its own PC/SC port, scripted prompts and
 * fake clock. StartWith ends the session, swaps the card file, clears the emulator log and begins
 * a new session. Tests then call Connect, and Run applies the inputs, writes the nono and sealed
 * session key, and calls the operation.
 */
#include "flow_stack.h"

#include <cstdlib>
#include <fstream>

#include "engine/activation.h"
#include "engine/card_connection.h"
#include "engine/protected_store.h"
#include "engine/readers.h"
#include "platform/settings_file.h"

namespace qvl::flows_e2e {

const std::string& CardReader() {
  // The environment is read once, on the first call; an unset or empty QVL_FLOWS_READER falls back
  // to the emulator's default reader.
  static const std::string reader = [] {
    const char* chosen = std::getenv("QVL_FLOWS_READER");
    return std::string(chosen != nullptr && *chosen != 0 ? chosen : fisc_sim::kDefaultReader);
  }();
  return reader;
}

std::string LocalCardFile(const std::string& name) {
  return std::string(QVL_FLOW_CARDS_DIR) + "/" + name;
}

// Reopens the settings file on each call and returns the rest of the first line anywhere in the
// file starting with key=, untrimmed; a missing file or key fails the test and yields an empty
// string.
std::string DeploymentValue(const std::string& key) {
  std::ifstream file(QVL_SAMPLE_SETTINGS);
  std::string line;
  const std::string prefix = key + "=";
  while (std::getline(file, line)) {
    if (line.rfind(prefix, 0) == 0) return line.substr(prefix.size());
  }
  ADD_FAILURE() << key << " missing from the sample settings";
  return {};
}

std::string Hex(std::string_view bytes) {
  // Uppercase, two digits per byte: a byte 0xD6 becomes "D6".
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  for (unsigned char byte : bytes) {
    hex.push_back(kDigits[byte >> 4]);
    hex.push_back(kDigits[byte & 15]);
  }
  return hex;
}

// Reads two digits at a time, so "3132" becomes "12"; an odd last digit is dropped, and std::stoi
// throws on a pair that is not hex.
std::string FromHex(std::string_view hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return bytes;
}

// The nono is read as 16 groups of three decimal digits, each an index into the key table; for
// kNono the first group "017" picks table[17]. It needs at least 48 digits, and table.at throws on
// an index past the table.
std::string NonoKeyFor(std::string_view nono) {
  const std::string table = DeploymentValue("KeyCharTable");
  std::string key;
  for (size_t group = 0; group < 16; ++group) {
    key.push_back(table.at(std::stoul(std::string(nono.substr(group * 3, 3)))));
  }
  return key;
}

// ---- the operations ----

namespace {
// Adapts DoActiveTAC to the FlowCall signature; the PIN argument is ignored.
int32_t Active(CardSession& session, PinArgument) {
  return DoActiveTAC(session);
}
}  // namespace

// Only kNetbank has fixed_key set, so only its session key block is sealed under the FixedKey
// setting.
const Operation kInquiry{"DoInquiryTAC", DoInquiryTAC, false};
const Operation kTransfer{"DoTransferTAC", DoTransferTAC, false};
const Operation kPayTax{"DoPayTaxTAC", DoPayTaxTAC, false};
const Operation kPayFee{"DoPayFeeTAC", DoPayFeeTAC, false};
const Operation kInsBorrow{"DoInsBorrowTAC", DoInsBorrowTAC, false};
const Operation kPayMoney{"DoPayMoneyTAC", DoPayMoneyTAC, false};
const Operation kNetbank{"DoNetbankTAC", DoNetbankTAC, true};
const Operation kActive{"DoActiveTAC", Active, false};

// Copies every page input onto the session; the amount goes through WriteAmount, not a field
// assignment.
void Inputs::Apply(CardSession& s) const {
  s.PCode = pcode;
  s.FdId = fd_id;
  s.FdChkCode = fd_chk_code;
  s.AccountNoInput = account_no;
  s.InBankNo = in_bank_no;
  s.InAccountNo = in_account_no;
  s.WriteAmount(amount);
  s.ServerDateTime = server_date_time;
  s.FeeType = fee_type;
  s.FeeName = fee_name;
  s.InAccountNoShow = in_account_no_show;
  s.Kind = kind;
  s.AccountName = account_name;
  s.MerchantId = merchant_id;
  s.TxnName = txn_name;
  s.TxnType = txn_type;
  s.Channel = channel;
}

namespace {

TransactionTexts Texts(std::array<std::string, 4> labels, std::array<std::string, 4> values) {
  TransactionTexts texts;
  texts.labels = std::move(labels);
  texts.values = std::move(values);
  return texts;
}

}  // namespace

// Operations are matched by address, so only the kXxx objects defined here are recognized; a copy
// falls through to the failure at the end. For kInsBorrow, kind "1" puts the account name in the
// out-account value, and any other kind puts it in the in-account value.
ShownTexts ExpectedTexts(const Operation& operation, const std::string& kind,
                         bool detailed_prompt) {
  using namespace field;
  const std::array<std::string, 4> transfer = {"轉出帳號", "轉入帳號", "交易日期", "金    額"};
  const std::array<std::string, 4> payment = {"轉出帳號", "繳款類別", "銷帳編號", "金    額"};
  const std::string out = "008/" + kOut;
  const std::string in = "004/" + kIn;
  const std::string date = "2014/03/05 08:09:10";
  const std::string amount = "1,500";
  if (&operation == &kTransfer) return {"轉帳確認", Texts(transfer, {out, in, date, amount})};
  if (&operation == &kPayTax) {
    // The payment category: its name in the dialog, its type on the reader.
    return {"繳費稅確認",
            Texts(payment, {out, detailed_prompt ? "FT001" : "WATER", "BILL-7781", amount})};
  }
  if (&operation == &kPayFee) {
    return {"全國繳費稅確認", Texts(payment, {out, "WATER", "BILL-7781", amount})};
  }
  if (&operation == &kInsBorrow) {
    const std::string when = detailed_prompt ? "103/03/05 08:09:10" : date;
    if (kind == "1") return {"保單借款確認", Texts(transfer, {"POLICY 88", in, when, amount})};
    return {"保單還款確認", Texts(transfer, {out, "POLICY 88", when, amount})};
  }
  if (&operation == &kPayMoney) {
    return {"購貨轉帳確認",
            Texts({"轉出帳號", detailed_prompt ? "特約商店" : "特店代號", "交易日期", "金    額"},
                  {out, kMerchant, date, amount})};
  }
  if (&operation == &kNetbank) {
    return {"約定轉帳確認", Texts({"主帳號", "", "交易日期", ""}, {out, "", date, ""})};
  }
  ADD_FAILURE() << operation.name << " shows no transaction texts";
  return {};
}

void ExpectShownTexts(const TransactionTexts& shown, const TransactionTexts& expected) {
  EXPECT_EQ(shown.header1, "");
  EXPECT_EQ(shown.header2, "");
  EXPECT_EQ(shown.labels, expected.labels);
  EXPECT_EQ(shown.values, expected.values);
}

// ---- the fixture ----

void FlowsOnCardStack::EndSession() {
  // Returns at once without a session; the card is released before the driver.
  if (!session_) return;
  if (session_->Card) DisconnectCard(*session_);
  if (session_->Context) DisconnectDriver(*session_);
  session_.reset();
}

void FlowsOnCardStack::SetUp() {
  // reader_ is set before the base SetUp runs; after a fatal failure there no session begins, and
  // TearDown's EndSession returns early.
  reader_ = CardReader();
  CardStackFixture::SetUp();
  if (HasFatalFailure()) return;
  BeginSession();
}

void FlowsOnCardStack::StartWith(const std::string& card_file) {
  // The old session must release its handles before the card file is swapped, or the new session's
  // connect is refused. An ASSERT failure returns only from this helper, not from the calling
  // test.
  EndSession();
  ASSERT_TRUE(SwapToFile(card_file));
  ASSERT_TRUE(control_.ClearLog()) << control_.error();
  BeginSession();
}

void FlowsOnCardStack::BeginSession() {
  // Replacing prompts_ and clock_ drops any script and sleeps left from the previous session. The
  // session keeps pointers to these fixture members, and the card hook sends the scripted card
  // moves to MoveCard.
  prompts_ = ScriptedPrompts();
  clock_ = testing_support::FakeClock();
  ports_.pcsc = &pcsc_;
  ports_.prompts = &prompts_;
  ports_.clock = &clock_;
  session_.emplace(ports_, LoadSettings(QVL_SAMPLE_SETTINGS));
  prompts_.set_card_hook([this](UserAction move) { MoveCard(move); });
}

void FlowsOnCardStack::MoveCard(UserAction move) {
  ASSERT_TRUE(move == UserAction::kInsertCard ? InsertCard(reinsert_file_) : PullCard());
}

void FlowsOnCardStack::Connect(int32_t reader_type) {
  ASSERT_EQ(ConnectDriver(session(), kHostNpapi), 0);
  session().ReaderName = CardReader();
  ASSERT_EQ(ConnectCard(session()), 0) << session().ErrorInfo;
  // Types 1 to 3 go through SetReaderType as text; any other value, such as 0, is written to
  // ReaderType directly.
  if (reader_type >= 1 && reader_type <= 3) {
    ASSERT_EQ(SetReaderType(session(), std::to_string(reader_type)), 0);
  } else {
    session().ReaderType = reader_type;
  }
}

void FlowsOnCardStack::Protect(const Operation& operation, bool foreign_session_key) {
  // The key choice: a foreign key first, then the fixed key for fixed_key operations, else the key
  // the nono picks.
  WriteNono(session(), std::string_view(kNono));
  const std::string first_key = foreign_session_key   ? std::string("not-the-bank-key")
                                : operation.fixed_key ? DeploymentValue("FixedKey")
                                                      : NonoKeyFor(kNono);
  // One block: "ATM" and 13 characters need no padding.
  session().SessionKey = SealHex(first_key, kWorkKey);
}

// The inputs must be applied before Protect, and Protect before the call, so the flow sees both.
int32_t FlowsOnCardStack::Run(const Operation& operation, PinArgument pin, const Inputs& inputs) {
  inputs.Apply(session());
  Protect(operation, inputs.foreign_session_key);
  return operation.call(session(), pin);
}

void FlowsOnCardStack::SetReaderUser(fisc_sim::ReaderAction action, const std::string& pad_pin,
                                     bool confirm_transactions) {
  fisc_sim::ReaderUser user;
  user.action = action;
  user.pad_pin = pad_pin;
  // The reader user enters the same PIN when asked for a new one.
  user.pad_new_pin = pad_pin;
  user.confirm_transactions = confirm_transactions;
  ASSERT_TRUE(CardStackFixture::SetReaderUser(user));
}

std::vector<std::string> FlowsOnCardStack::Commands(
    const std::vector<fisc_sim::ApduExchange>& log) {
  std::vector<std::string> commands;
  for (const auto& exchange : log) commands.push_back(exchange.command);
  return commands;
}

fisc_sim::SimStatus FlowsOnCardStack::Status() {
  auto status = control_.Status();
  EXPECT_TRUE(status.has_value()) << control_.error();
  // If the emulator gives no status, the test fails and a default SimStatus is returned.
  return status.value_or(fisc_sim::SimStatus{});
}

// Returns a pointer into log, so it is valid only while that log lives.
const fisc_sim::ApduExchange* FindComputeTac(const std::vector<fisc_sim::ApduExchange>& log) {
  for (const auto& exchange : log) {
    if (exchange.command.rfind("00E21080", 0) == 0) return &exchange;
  }
  return nullptr;
}

const fisc_sim::ApduExchange* ExpectRecordSent(const std::vector<fisc_sim::ApduExchange>& log,
                                               const std::string& record) {
  const fisc_sim::ApduExchange* tac = FindComputeTac(log);
  if (tac == nullptr) {
    ADD_FAILURE() << "no compute-TAC command reached the card";
    return nullptr;
  }
  // Lc is the record length as one byte: the 80-byte record "2500" + kServer + kIn + kOut gives
  // "50".
  const std::string lc = Hex(std::string(1, static_cast<char>(record.size())));
  EXPECT_EQ(tac->command, "00E21080" + lc + Hex(record) + "00") << "record " << record;
  // Format byte, 8 sequence digits, key version, 8 TAC bytes, 90 00.
  if (tac->response.size() != 42u || tac->response.substr(38) != "9000") {
    ADD_FAILURE() << "the card refused the TAC: " << tac->response;
    return nullptr;
  }
  return tac;
}

std::string IccSeqNoOf(const fisc_sim::ApduExchange& tac) {
  // The sequence number is at hex digits 2 to 17 and is decoded back to its characters; the TAC,
  // at digits 22 to 37, stays hexadecimal.
  return FromHex(tac.response.substr(2, 16));
}

std::string CardTacOf(const fisc_sim::ApduExchange& tac) {
  return tac.response.substr(22, 16);
}

void FlowsOnCardStack::ExpectTacFrom(const std::vector<fisc_sim::ApduExchange>& log,
                                     const std::string& record) {
  const fisc_sim::ApduExchange* tac = ExpectRecordSent(log, record);
  if (tac == nullptr) return;
  EXPECT_EQ(session().IccSeqNo, IccSeqNoOf(*tac));
  EXPECT_EQ(Status().icc_seq_no, IccSeqNoOf(*tac));
  // EncTAC must be the card's TAC sealed under kWorkKey, and SessionTAC must be kWorkKey sealed
  // under itself, each 32 hex characters long.
  EXPECT_EQ(session().EncTAC, SealHex(kWorkKey, CardTacOf(*tac)));
  EXPECT_EQ(session().SessionTAC, SealHex(kWorkKey, kWorkKey));
  EXPECT_EQ(session().EncTAC.size(), 32u);
  EXPECT_EQ(session().SessionTAC.size(), 32u);
}

}  // namespace qvl::flows_e2e
