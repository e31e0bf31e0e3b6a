// The transaction flows on the real PC/SC stack: pcscd, the vpcd reader and
// the virtual FISC card (scripts/card-stack), a card session with the
// scripted prompt backend and a clock that never sleeps. Expected values
// are worked out here on their own: the nono key from the deployment's key
// table, the session key block sealed with OpenSSL, the records from the
// inputs, and the protected outputs from what the card answered.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "card_stack.h"
#include "engine/card_session.h"
#include "engine/transaction_flows.h"
#include "fake_clock.h"
#include "platform/pcsc_lite_port.h"
#include "sealing.h"
#include "sim_control.h"
#include "ui/scripted/scripted_prompts.h"

namespace qvl::flows_e2e {

// The card's reader: the card stack's, or $QVL_FLOWS_READER when the card
// emulator named by $FISC_SIM_CONTROL sits in the other vpcd slot.
const std::string& CardReader();

// ---- independent references ----

using e2e::CardFile;                                 // tests/cards/NAME
std::string LocalCardFile(const std::string& name);  // this folder's cards/NAME
// A value of the [Deployment] group of the sample settings, read line by line.
std::string DeploymentValue(const std::string& key);
std::string Hex(std::string_view bytes);
std::string FromHex(std::string_view hex);
using testing_support::SealHex;
// The 16 characters that a nono of 48 digits picks from the key table.
std::string NonoKeyFor(std::string_view nono);

// What the page's server would send: the work key ("ATM" and 13 more), a
// nono and the session key block sealed under the key the nono picks (or
// under the fixed key for the net-bank flow).
inline constexpr const char kWorkKey[] = "ATMq7Zr2Lp9Xw3Rt";
inline constexpr const char kNono[] = "017250999000005123456789010020030040050060070080";

// ---- the default card (tests/cards/own_state4.ini) ----

inline constexpr const char kPin[] = "1234";
inline constexpr const char kCardNo[] = "00812345000000040000000000000004";
inline constexpr const char kCardAccount0[] = "0081234500000401";
inline constexpr const char kOutAccount[] = "0081234500000402";  // the card's second account
inline constexpr const char kForeignAccount[] = "0099999900000001";

// ---- the operations ----

using FlowCall = int32_t (*)(CardSession&, PinArgument);
struct Operation {
  const char* name;
  FlowCall call;
  bool fixed_key;  // the session key block is opened with the fixed key
};
extern const Operation kInquiry, kTransfer, kPayTax, kPayFee, kInsBorrow, kPayMoney, kNetbank,
    kActive;

// The page's inputs; every one valid for every operation by default.
struct Inputs {
  std::string pcode = "2500";
  std::string fd_id = "12345678";
  std::string fd_chk_code = "87654321";
  std::string account_no = kOutAccount;
  std::string in_bank_no = "00400000";
  std::string in_account_no = "0040000012345678";
  std::string amount = "1500";  // through the Amount setter: 00000000150000
  std::string server_date_time = "20140305080910";
  std::string fee_type = "FT001";
  std::string fee_name = "WATER";
  std::string in_account_no_show = "BILL-7781";
  std::string kind = "2";
  std::string account_name = "POLICY 88";
  std::string merchant_id = "M12345678901234567890123456789";
  std::string txn_name = "約定轉帳";
  std::string txn_type = "A";
  std::string channel = "07";
  // The session key block sealed under a key other than the one expected:
  // it opens to something that does not begin with "ATM".
  bool foreign_session_key = false;

  void Apply(CardSession& session) const;
};
inline constexpr const char kAmountText[] = "00000000150000";

// The default inputs as they stand in a record.
namespace field {
inline const std::string kFd = "12345678";
inline const std::string kChk = "87654321";
inline const std::string kOut = kOutAccount;
inline const std::string kIn = "0040000012345678";
inline const std::string kAmt = kAmountText;
inline const std::string kDate = "20140305080910";
inline const std::string kMerchant = "M12345678901234567890123456789";
inline const std::string kServer = kAmt + kFd + kChk + kDate;  // the usual run after PCode
}  // namespace field

// What the confirmation dialog, or the detailed reader prompt, shows for
// the default inputs: title, labels and values.
struct ShownTexts {
  std::string title;
  TransactionTexts texts;
};
ShownTexts ExpectedTexts(const Operation& operation, const std::string& kind, bool detailed_prompt);
// The header lines empty, the labels and values as expected.
void ExpectShownTexts(const TransactionTexts& shown, const TransactionTexts& expected);

// On the card slot's lock, as every test on the card.
class FlowsOnCardStack : public e2e::CardStackFixture {
 protected:
  // The default card in the flows' reader and a fresh session.
  void SetUp() override;
  void TearDown() override { EndSession(); }
  // A fresh session and the card of card_file (a path), freshly powered, in
  // the reader with its reader user as its file says.
  void StartWith(const std::string& card_file);

  CardSession& session() { return *session_; }
  // The session lets go of the card and the driver: a stale exclusive
  // handle of this process would refuse the next session's connect.
  void EndSession();

  // ConnectDriver, the reader chosen, the card connected, the reader type
  // set (0 stays "never set"; other values are written as the property).
  void Connect(int32_t reader_type);
  // The nono and the session key block for the operation.
  void Protect(const Operation& operation, bool foreign_session_key = false);
  // Inputs and protection set, then the operation called.
  int32_t Run(const Operation& operation, PinArgument pin, const Inputs& inputs = {});

  void SetReaderUser(fisc_sim::ReaderAction action, const std::string& pad_pin = kPin,
                     bool confirm_transactions = true);
  static std::vector<std::string> Commands(const std::vector<fisc_sim::ApduExchange>& log);
  fisc_sim::SimStatus Status();
  // The card is out (or back in) as pcscd sees it.
  void MoveCard(UserAction move);

  // The compute-TAC command in the log carries exactly this record, and the
  // session's outputs are the protected forms of what the card answered.
  void ExpectTacFrom(const std::vector<fisc_sim::ApduExchange>& log, const std::string& record);

  std::string reinsert_file_;  // the card put back by kInsertCard; empty: the same card
  PcscLitePort pcsc_;
  ScriptedPrompts prompts_;
  testing_support::FakeClock clock_;
  SessionPorts ports_;
  std::optional<CardSession> session_;

 private:
  // A new session on the ports, with a fresh user and clock.
  void BeginSession();
};

// The compute-TAC exchange of a log, if any.
const fisc_sim::ApduExchange* FindComputeTac(const std::vector<fisc_sim::ApduExchange>& log);
// The compute-TAC command in the log carries exactly this record (Lc its
// length) and the card computed the TAC: that exchange, else null.
const fisc_sim::ApduExchange* ExpectRecordSent(const std::vector<fisc_sim::ApduExchange>& log,
                                               const std::string& record);
// The sequence number and the TAC (hexadecimal) of the card's answer.
std::string IccSeqNoOf(const fisc_sim::ApduExchange& tac);
std::string CardTacOf(const fisc_sim::ApduExchange& tac);

}  // namespace qvl::flows_e2e
