// The fault matrix on the real card stack: every engine operation, first
// run clean to count the commands it sends the card, then once for each of
// those commands with the card pulled as it arrives and once for each error
// status word answered in its place. Every cell must end in bounded time
// with a result other than success that ErrorInfo agrees with (an error
// status where the operation expects one and goes another way excepted:
// then the clean outcome stands), leave each output exactly as the
// operation's failure handling leaves it after a failure at that command
// (the effects table of each output below), and leave a session whose
// next ConnectCard works. Each cell is printed as a "cell |" line of the
// test log, each operation's count as a "summary |" line.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/activation.h"
#include "engine/card_connection.h"
#include "engine/card_data.h"
#include "engine/keypad_input.h"
#include "engine/pin.h"
#include "engine/protected_store.h"
#include "engine/readers.h"
#include "engine/result_codes.h"
#include "flow_stack.h"
#include "platform/pcsc_lite_port.h"
#include "platform/settings_file.h"

namespace qvl::faults_e2e {
namespace {

using namespace flows_e2e;
using e2e::kDefaultCard;

// Longest a single call may take: a pulled card or a refusing card answers
// at once, so anything near this is a hang.
constexpr auto kCallBound = std::chrono::seconds(20);
constexpr int kReaderWaitMs = 10000;

// Ends the process when the watched call does not return in time: a hung
// call cannot be abandoned while it holds the session.
class Watchdog {
 public:
  explicit Watchdog(std::string what) : what_(std::move(what)), thread_([this] { Watch(); }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

 private:
  void Watch() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (wake_.wait_for(lock, kCallBound, [this] { return done_; })) return;
    std::cout << "cell | " << what_ << " | HANG: no return within " << kCallBound.count() << " s"
              << std::endl;
    std::_Exit(1);
  }

  std::string what_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
  std::thread thread_;
};

// One exchange whose answer sets an output: its command (the first bytes,
// in hexadecimal, as the card's log shows them) and the value it leaves
// there; null: the value the clean run left.
struct SetBy {
  const char* command;
  const char* value = nullptr;
};

// What a call publishes, with its effects as the call's failure handling
// states them: a reset before the call's first exchange (null: none), and
// the exchanges that set it, in the order the call sends them (none: the
// call publishes it only after its last exchange). After a failure at the
// k-th exchange the output holds what the last of them sent before the
// k-th set, else the reset, else what it held before the call. Each output
// is made stale before every call so that nothing left from an earlier
// call can pass for a value of this one (unless the call reads it: then
// the preparation sets it afresh and make_stale is null).
struct Output {
  const char* name;
  std::string (*read)(const CardSession&);
  void (*make_stale)(CardSession&);
  const char* reset = nullptr;
  std::vector<SetBy> set_by = {};
};

// The output's effects applied to a failure at exchange k (from 1) of a
// call that would have sent the clean run's commands.
std::string ExpectedAfterFailure(const Output& output, size_t k,
                                 const std::vector<fisc_sim::ApduExchange>& clean_log,
                                 const std::string& before, const std::string& clean_value,
                                 std::vector<std::string>* problems) {
  std::string value = output.reset != nullptr ? output.reset : before;
  for (const SetBy& set : output.set_by) {
    size_t sent = 0;
    while (sent < clean_log.size() && clean_log[sent].command.rfind(set.command, 0) != 0) ++sent;
    if (sent == clean_log.size()) {
      problems->push_back(std::string("the effects of ") + output.name + " name " + set.command +
                          ", which the clean run never sent");
    } else if (sent + 1 < k) {
      value = set.value != nullptr ? set.value : clean_value;
    }
  }
  return value;
}

void MakeStale(const std::vector<Output>& outputs, CardSession& session) {
  for (const Output& output : outputs) {
    if (output.make_stale != nullptr) output.make_stale(session);
  }
}

constexpr const char kStale[] = "stale";

// A text property of the session as an output, with its effects.
template <std::string CardSession::*kField>
Output TextOutput(const char* name, std::vector<SetBy> set_by = {}) {
  return {name, [](const CardSession& s) { return s.*kField; },
          [](CardSession& s) { s.*kField = kStale; }, nullptr, std::move(set_by)};
}

class FaultMatrix;

struct MatrixOperation {
  const char* name;
  const char* card;     // of tests/cards, reloaded before every call
  int32_t reader_type;  // for the call; the preparation runs on an ordinary reader
  void (*prepare)(FaultMatrix&);
  int32_t (*call)(FaultMatrix&);
  std::vector<Output> outputs;
  // The first command only asks whether the application is selected: a
  // refusal sends the operation on to select it by its AID.
  bool first_command_probes = false;
};

void PrintTo(const MatrixOperation& op, std::ostream* os) {
  *os << op.name;
}

struct Fault {
  const char* name;
  bool pull;
  uint16_t status_word;  // when not pulled
};

const Fault kFaults[] = {{"pull", true, 0},
                         {"sw 6F00", false, 0x6F00},
                         {"sw 6985", false, 0x6985},
                         {"sw 6A82", false, 0x6A82}};

// The logged response does not end in 90 00.
bool Refused(const std::string& response) {
  return response.size() < 4 || response.substr(response.size() - 4) != "9000";
}

std::string Command(const std::string& hex) {
  return hex.substr(0, 8);
}

// The ErrorInfo texts that may stand beside a result: its own message, the
// message of each PC/SC code the result table turns into it (5001 from
// SCARD_E_NO_SERVICE, ...), and for 5013 the message ConnectCard writes
// itself.
std::vector<std::string> AgreeingMessages(int32_t result) {
  std::vector<std::string> messages{ClassifyResult(result).message};
  for (uint32_t code = 0x80100001; code <= 0x8010006E; ++code) {
    const RecordedResult recorded = ClassifyResult(static_cast<int32_t>(code));
    if (recorded.code == result) messages.push_back(recorded.message);
  }
  if (result == kCardNotInserted) messages.emplace_back(kCardNotInsertedMessage);
  return messages;
}

// What is wrong with the outcome of a call that had to fail: success, a
// code the result table would not give (a raw code that was never
// recorded), or an ErrorInfo that does not tell of that result.
std::vector<std::string> FailureProblems(int32_t result, const std::string& error_info) {
  std::vector<std::string> problems;
  if (result == 0) problems.push_back("reports success");
  const RecordedResult recorded = ClassifyResult(result);
  if (recorded.code != result) {
    problems.push_back("the result is no recorded result: the table makes it " +
                       std::to_string(recorded.code));
  }
  const std::vector<std::string> agreeing = AgreeingMessages(result);
  if (std::find(agreeing.begin(), agreeing.end(), error_info) == agreeing.end()) {
    problems.push_back("ErrorInfo '" + error_info + "' does not tell of the result (it would be '" +
                       agreeing.front() + "')");
  }
  return problems;
}

struct CleanRun {
  bool ok = false;
  int32_t result = 0;
  std::vector<fisc_sim::ApduExchange> log;
  std::vector<std::string> outputs;
};

class FaultMatrix : public FlowsOnCardStack, public testing::WithParamInterface<MatrixOperation> {
 public:
  using FlowsOnCardStack::Protect;
  using FlowsOnCardStack::Run;
  using FlowsOnCardStack::session;
  ScriptedPrompts& prompts() { return prompts_; }

 protected:
  void SetUp() override {
    FlowsOnCardStack::SetUp();
    if (HasFatalFailure()) return;
    Connect(kOrdinaryReader);
  }

  // The operation's card freshly powered and connected, what the call
  // needs in place, the log empty.
  testing::AssertionResult Ready(const MatrixOperation& op) {
    if (!control_.Reload(CardFile(op.card))) {
      return testing::AssertionFailure() << "reload: " << control_.error();
    }
    session().ReaderType = kOrdinaryReader;
    session().PinVerified = false;
    if (ConnectCard(session()) != 0) {
      return testing::AssertionFailure() << "connect: " << session().ErrorInfo;
    }
    op.prepare(*this);
    if (HasFatalFailure()) return testing::AssertionFailure() << "the preparation failed";
    session().ReaderType = op.reader_type;
    if (!control_.ClearLog()) return testing::AssertionFailure() << control_.error();
    return testing::AssertionSuccess();
  }

  std::vector<std::string> Read(const MatrixOperation& op) {
    std::vector<std::string> values;
    for (const Output& output : op.outputs) values.push_back(output.read(session()));
    return values;
  }

  CleanRun Clean(const MatrixOperation& op) {
    CleanRun clean;
    const testing::AssertionResult ready = Ready(op);
    if (!ready) {
      ADD_FAILURE() << op.name << " clean: " << ready.message();
      return clean;
    }
    MakeStale(op.outputs, session());
    {
      Watchdog watchdog(std::string(op.name) + " | clean");
      clean.result = op.call(*this);
    }
    clean.log = TakeExchanges();
    clean.outputs = Read(op);
    std::cout << "cell | " << op.name << " | clean | " << clean.log.size() << " exchanges | "
              << clean.result << " | " << session().ErrorInfo << " |";
    for (const auto& exchange : clean.log) {
      std::cout << " " << Command(exchange.command) << ":"
                << (exchange.response.size() >= 4
                        ? exchange.response.substr(exchange.response.size() - 4)
                        : exchange.response);
    }
    std::cout << std::endl;
    EXPECT_EQ(clean.result, 0) << op.name << " fails without a fault: " << session().ErrorInfo;
    for (size_t i = 0; i < op.outputs.size(); ++i) {
      EXPECT_NE(clean.outputs[i], kStale) << op.name << " publishes no " << op.outputs[i].name;
    }
    clean.ok = clean.result == 0;
    return clean;
  }

  // One cell: the fault at the k-th command (from 1), the checks, the card
  // back in and connected.
  // True when the cell holds.
  bool Cell(const MatrixOperation& op, const Fault& fault, size_t k, const CleanRun& clean) {
    std::ostringstream label;
    label << op.name << " | " << fault.name << " | k=" << k << "/" << clean.log.size() << " "
          << Command(clean.log[k - 1].command);
    SCOPED_TRACE(label.str());
    const testing::AssertionResult ready = Ready(op);
    if (!ready) {
      ADD_FAILURE() << ready.message();
      return false;
    }
    MakeStale(op.outputs, session());
    const std::vector<std::string> before = Read(op);
    const int count = static_cast<int>(k);
    if (!(fault.pull ? control_.PullAtCommand(count)
                     : control_.FailAtCommand(count, fault.status_word))) {
      ADD_FAILURE() << control_.error();
      return false;
    }

    const auto start = std::chrono::steady_clock::now();
    int32_t result;
    {
      Watchdog watchdog(label.str());
      result = op.call(*this);
    }
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    const std::string error_info = session().ErrorInfo;
    const std::vector<std::string> outputs = Read(op);

    std::vector<std::string> problems;
    const auto status = control_.Status();
    if (!status || status->fault != "none") {
      problems.push_back("the call ended before its k-th command");
    }
    EXPECT_TRUE(control_.ClearFault()) << control_.error();
    const auto log = TakeExchanges();
    if (log.size() < k || log[k - 1].command != clean.log[k - 1].command) {
      problems.push_back("the k-th command differs from the clean run's");
    }

    // An error status where the clean run met one too is no new fault: the
    // clean outcome stands. A refused probe must lead to the selection.
    const bool tolerated = !fault.pull && Refused(clean.log[k - 1].response);
    const bool probe_refused = !fault.pull && k == 1 && op.first_command_probes;
    // A refused probe sends the connection the other way, to outputs of its
    // own: those are the connection tests' business.
    std::vector<std::string> expected = probe_refused ? outputs : clean.outputs;
    if (tolerated) {
      if (result != clean.result) problems.push_back("differs from the clean run");
    } else if (probe_refused) {
      if (result != 0) problems.push_back("a refused probe ends the operation");
      if (log.size() < 2 || log[1].command.rfind("00A40400", 0) != 0) {
        problems.push_back("no SELECT by AID after the refused probe");
      }
    } else {
      for (std::string& problem : FailureProblems(result, error_info)) {
        problems.push_back(std::move(problem));
      }
      for (size_t i = 0; i < op.outputs.size(); ++i) {
        expected[i] = ExpectedAfterFailure(op.outputs[i], k, clean.log, before[i], clean.outputs[i],
                                           &problems);
      }
    }
    for (size_t i = 0; i < op.outputs.size(); ++i) {
      if (outputs[i] != expected[i]) {
        problems.push_back(std::string(op.outputs[i].name) + " reads '" + outputs[i] +
                           "' instead of '" + expected[i] + "'");
      }
    }

    if (fault.pull) {
      std::string error;
      if (!fisc_sim::WaitForReader(CardReader(), false, kReaderWaitMs, &error)) {
        problems.push_back("pcscd never saw the card out: " + error);
      }
      const testing::AssertionResult inserted = InsertCard();
      if (!inserted) problems.push_back(std::string("no insert: ") + inserted.message());
    }
    const int32_t reconnected = ConnectCard(session());
    if (reconnected != 0) {
      problems.push_back("the next ConnectCard gives " + std::to_string(reconnected) + " " +
                         session().ErrorInfo);
    }

    std::cout << "cell | " << label.str() << " | " << result << " | " << error_info << " | "
              << elapsed.count() << " ms | "
              << (tolerated       ? "as clean "
                  : probe_refused ? "probe "
                                  : "")
              << (problems.empty() ? "ok" : "FAULT:");
    for (const std::string& problem : problems) std::cout << " " << problem << ";";
    std::cout << std::endl;
    for (const std::string& problem : problems) ADD_FAILURE() << problem;
    return problems.empty();
  }
};

// ---- the operations ----

void Nothing(FaultMatrix&) {}
void VerifyThePin(FaultMatrix& m) {
  ASSERT_EQ(VerifyPIN(m.session(), std::string_view(kPin)), 0) << m.session().ErrorInfo;
}
void ReadCard(FaultMatrix& m) {
  ASSERT_EQ(ReadBasicData(m.session()), 0) << m.session().ErrorInfo;
}
void LetGoOfTheCard(FaultMatrix& m) {
  ASSERT_EQ(DisconnectCard(m.session()), 0) << m.session().ErrorInfo;
}
// The key of the cards awaiting activation, the activation mark, a new PIN.
void ReadyToActivate(FaultMatrix& m) {
  ASSERT_EQ(VerifyPIN(m.session(), std::string_view("2468")), 0) << m.session().ErrorInfo;
  m.session().Key = "0011223344556677";
  m.session().ServerDateTime = "20240401";
  m.session().fNewPin = "5678";
}

template <const Operation& kFlow>
int32_t Flow(FaultMatrix& m) {
  return m.Run(kFlow, std::string_view(kPin));
}

int32_t Activation(FaultMatrix& m) {
  Inputs inputs;
  inputs.pcode = "2700";
  return m.Run(kActive, std::nullopt, inputs);
}

int32_t Login(FaultMatrix& m) {
  m.Protect(kInquiry);
  return DoLoginTAC(m.session());
}

int32_t Input(FaultMatrix& m) {
  m.Protect(kInquiry);
  m.prompts().Expect({{0, UserAction::kOk}});
  return DoInput(m.session());
}

// Commands as the card's log shows them.
constexpr const char kReadRecord1[] = "00B2010400";
constexpr const char kReadRecord2[] = "00B2020400";
constexpr const char kReadRecord3[] = "00B2030400";
constexpr const char kReadRecord5[] = "00B2050400";
constexpr const char kReadRecord6[] = "00B2060400";
constexpr const char kReadRecord10[] = "00B20A0400";
constexpr const char kReadBinary[] = "00B0000010";
constexpr const char kComputeTac[] = "00E21080";
constexpr const char kGetRandom[] = "0086000008";
constexpr const char kVerifyPin[] = "0020001008";
constexpr const char kWritePin[] = "00D2010408";
constexpr const char kZeroAccount[] = "0000000000000000";
constexpr const char kZeroBank[] = "00000000";

// The TAC flows publish their outputs once the compute-TAC was answered.
const std::vector<Output> kTacOutputs = {
    TextOutput<&CardSession::CardTAC>("CardTAC", {{kComputeTac}}),
    TextOutput<&CardSession::EncTAC>("EncTAC", {{kComputeTac}}),
    TextOutput<&CardSession::IccSeqNo>("IccSeqNo", {{kComputeTac}})};

// Only the VERIFY the card accepts sets it.
const Output kPinVerified{
    "PinVerified",
    [](const CardSession& s) { return std::string(s.PinVerified ? "1" : "0"); },
    [](CardSession& s) { s.PinVerified = false; },
    nullptr,
    {{kVerifyPin}}};
// Reset as the connection begins, set after its last exchange (on either
// of its ways).
const Output kActiveState{"CardActiveState",
                          [](const CardSession& s) { return std::to_string(s.CardActiveState); },
                          [](CardSession& s) { s.CardActiveState = -1; }, "0"};

// A slot of an account list, reset as every read of its list begins and
// set by its record.
template <std::array<std::string, 8> CardSession::*kList, size_t kSlot>
Output Slot(const char* name, const char* reset, const char* record) {
  return {name,
          [](const CardSession& s) { return (s.*kList)[kSlot]; },
          [](CardSession& s) { (s.*kList)[kSlot] = kStale; },
          reset,
          {{record}}};
}
// A count, set only when its whole read succeeded.
template <int32_t CardSession::*kCount>
Output Count(const char* name) {
  return {name, [](const CardSession& s) { return std::to_string(s.*kCount); },
          [](CardSession& s) { s.*kCount = -1; }};
}
// An entry of the transaction log, set by its record; never reset.
template <size_t kEntry>
Output LogEntry(const char* name, const char* record) {
  return {name,
          [](const CardSession& s) { return s.TACLog[kEntry]; },
          [](CardSession& s) { s.TACLog[kEntry] = kStale; },
          nullptr,
          {{record}}};
}

const std::vector<Output> kBasicDataOutputs = {
    TextOutput<&CardSession::IssuerBankNo>("IssuerBankNo", {{kReadRecord1}}),
    TextOutput<&CardSession::CardRemark>("CardRemark", {{kReadRecord2}}),
    TextOutput<&CardSession::MasterAccountNo>("MasterAccountNo", {{kReadRecord3}}),
    Slot<&CardSession::AccountNo, 0>("AccountNo0", kZeroAccount, kReadRecord3),
    Slot<&CardSession::AccountNo, 2>("AccountNo2", kZeroAccount, kReadRecord5),
    Count<&CardSession::AccountCount>("AccountCount"),
    TextOutput<&CardSession::CardNo>("CardNo", {{kReadBinary}})};
const std::vector<Output> kInboundOutputs = {
    Slot<&CardSession::AuthInBankNo, 0>("AuthInBankNo0", kZeroBank, kReadRecord1),
    Slot<&CardSession::AuthInAccountNo, 0>("AuthInAccountNo0", kZeroAccount, kReadRecord1),
    Slot<&CardSession::AuthInAccountNo, 1>("AuthInAccountNo1", kZeroAccount, kReadRecord2),
    Count<&CardSession::AuthInCount>("AuthInCount")};
const std::vector<Output> kLogOutputs = {LogEntry<0>("TACLog0", kReadRecord1),
                                         LogEntry<5>("TACLog5", kReadRecord6),
                                         LogEntry<9>("TACLog9", kReadRecord10)};

// The engine's call on the session alone.
template <int32_t (*kCall)(CardSession&)>
int32_t On(FaultMatrix& m) {
  return kCall(m.session());
}
int32_t Driver(FaultMatrix& m) {
  return ConnectDriver(m.session(), kHostNpapi);
}
int32_t Verify(FaultMatrix& m) {
  return VerifyPIN(m.session(), std::string_view(kPin));
}
int32_t Change(FaultMatrix& m) {
  return ChangePIN(m.session(), std::string_view(kPin), std::string_view("5678"));
}

// ChangePIN verifies the old PIN first, then writes the new one.
const Output kVerifiedPin =
    TextOutput<&CardSession::VerifiedPin>("VerifiedPin", {{kVerifyPin, kPin}, {kWritePin}});
// SetCardActive changes the PIN from VerifiedPin, its input: the one the
// preparation verified.
const Output kNewPinKept{"VerifiedPin",
                         [](const CardSession& s) { return s.VerifiedPin; },
                         nullptr,
                         nullptr,
                         {{kVerifyPin, "2468"}, {kWritePin}}};
const Output kValueTac = TextOutput<&CardSession::ValueTAC>("ValueTAC");
const Output kSessionTac = TextOutput<&CardSession::SessionTAC>("SessionTAC");
// The card's TAC as soon as the card gave it, its random number after it.
const std::vector<Output> kActivationOutputs = {
    TextOutput<&CardSession::EncTAC>("EncTAC", {{kComputeTac}}),
    TextOutput<&CardSession::IccSeqNo>("IccSeqNo", {{kComputeTac}}),
    TextOutput<&CardSession::RandomNo>("RandomNo", {{kGetRandom}})};
constexpr int32_t kPinOnPc = kComputerPinReader;

// One row per operation: the card, the reader type of the call, what the
// call needs first, the call, what it publishes.
// clang-format off
const MatrixOperation kOperations[] = {
    {"ConnectDriver", kDefaultCard, kOrdinaryReader, Nothing, Driver, {}},
    {"ListReadersName", kDefaultCard, kOrdinaryReader, Nothing, On<ListReadersName>, {}},
    {"ConnectCard", kDefaultCard, kOrdinaryReader, LetGoOfTheCard, On<ConnectCard>, {kActiveState}, true},
    {"DisconnectCard", kDefaultCard, kOrdinaryReader, Nothing, On<DisconnectCard>, {}},
    {"ReadBasicData", kDefaultCard, kOrdinaryReader, Nothing, On<ReadBasicData>, kBasicDataOutputs},
    {"ReadAuthInAcctNo", kDefaultCard, kOrdinaryReader, Nothing, On<ReadAuthInAcctNo>, kInboundOutputs},
    {"ReadTACLog", kDefaultCard, kOrdinaryReader, VerifyThePin, On<ReadTACLog>, kLogOutputs},
    {"VerifyPIN", kDefaultCard, kOrdinaryReader, Nothing, Verify, {kPinVerified}},
    {"ChangePIN", kDefaultCard, kOrdinaryReader, Nothing, Change, {kVerifiedPin}},
    {"CheckCardInsert", kDefaultCard, kOrdinaryReader, Nothing, On<CheckCardInsert>, {}},
    {"CheckCardChange", kDefaultCard, kOrdinaryReader, ReadCard, On<CheckCardChange>, {}},
    {"DoInput", kDefaultCard, kOrdinaryReader, Nothing, Input, {kValueTac}},
    {"DoInquiryTAC_ordinary", kDefaultCard, kOrdinaryReader, VerifyThePin, Flow<kInquiry>, kTacOutputs},
    {"DoInquiryTAC", kDefaultCard, kPinOnPc, VerifyThePin, Flow<kInquiry>, kTacOutputs},
    {"DoTransferTAC", kDefaultCard, kPinOnPc, Nothing, Flow<kTransfer>, kTacOutputs},
    {"DoPayTaxTAC", kDefaultCard, kPinOnPc, Nothing, Flow<kPayTax>, kTacOutputs},
    {"DoPayFeeTAC", kDefaultCard, kPinOnPc, Nothing, Flow<kPayFee>, kTacOutputs},
    {"DoInsBorrowTAC", kDefaultCard, kPinOnPc, Nothing, Flow<kInsBorrow>, kTacOutputs},
    {"DoPayMoneyTAC", kDefaultCard, kPinOnPc, Nothing, Flow<kPayMoney>, kTacOutputs},
    {"DoNetbankTAC", kDefaultCard, kPinOnPc, Nothing, Flow<kNetbank>, kTacOutputs},
    {"DoLoginTAC", kDefaultCard, kOrdinaryReader, VerifyThePin, Login, {kSessionTac}},
    {"DoActiveTAC", kDefaultCard, kOrdinaryReader, VerifyThePin, Activation, kActivationOutputs},
    {"SetCardActive", "own_state2.ini", kOrdinaryReader, ReadyToActivate, On<SetCardActive>, {kNewPinKept}},
};
// clang-format on

TEST_P(FaultMatrix, EveryCommandPulledOrRefused) {
  const MatrixOperation& op = GetParam();
  const CleanRun clean = Clean(op);
  if (!clean.ok) return;
  size_t cells = 0, held = 0;
  for (const Fault& fault : kFaults) {
    for (size_t k = 1; k <= clean.log.size(); ++k, ++cells) held += Cell(op, fault, k, clean);
  }
  std::cout << "summary | " << op.name << " | " << cells << " cells | " << held << " ok | "
            << cells - held << " FAULT" << std::endl;
}

INSTANTIATE_TEST_SUITE_P(Operations, FaultMatrix, testing::ValuesIn(kOperations),
                         [](const testing::TestParamInfo<MatrixOperation>& param) {
                           return std::string(param.param.name);
                         });

// ---- pcscd going away, another process, many connections ----

class CardStackFaults : public FlowsOnCardStack {
 protected:
  void SetUp() override {
    FlowsOnCardStack::SetUp();
    if (HasFatalFailure()) return;
    Connect(kOrdinaryReader);
  }

  // The card stack's own restart: pcscd stopped (SIGTERM) and started
  // again, the card back in its reader.
  static int RestartPcscd() {
    const std::string restart =
        std::string(QVL_SOURCE_DIR) + "/scripts/card-stack restart-pcscd >/dev/null 2>&1";
    return std::system(restart.c_str());
  }
};

void ExpectDefinedFailure(const CardSession& session, int32_t result, const std::string& what) {
  for (const std::string& problem : FailureProblems(result, session.ErrorInfo)) {
    ADD_FAILURE() << what << ": " << problem;
  }
}

struct AfterRestartCase {
  const char* name;
  int32_t (*call)(CardSession&);
};

const AfterRestartCase kAfterRestart[] = {
    {"ReadBasicData", [](CardSession& s) { return ReadBasicData(s); }},
    {"VerifyPIN", [](CardSession& s) { return VerifyPIN(s, std::string_view(kPin)); }},
    {"CheckCardChange", [](CardSession& s) { return CheckCardChange(s); }},
};

// pcscd restarted between two calls: the next card call fails with a
// defined result, CheckCardInsert repairs the context and the connection,
// and the call then works.
TEST_F(CardStackFaults, PcscdRestartedBetweenCalls) {
  for (const AfterRestartCase& c : kAfterRestart) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(ReadBasicData(session()), 0) << session().ErrorInfo;
    ASSERT_EQ(RestartPcscd(), 0) << "could not restart pcscd";
    int32_t result;
    {
      Watchdog watchdog(std::string("pcscd restarted before ") + c.name);
      result = c.call(session());
    }
    std::cout << "cell | " << c.name << " | pcscd restarted before the call | " << result << " | "
              << session().ErrorInfo << std::endl;
    ExpectDefinedFailure(session(), result, c.name);
    EXPECT_EQ(CheckCardInsert(session()), 0) << session().ErrorInfo;
    EXPECT_TRUE(session().ReaderInsertFlag);
    EXPECT_EQ(c.call(session()), 0) << session().ErrorInfo;
  }
}

// pcscd stopped while the card works on a command (the reader waits for
// its user): the call returns at once with a defined result, and the
// session comes back through CheckCardInsert.
TEST_F(CardStackFaults, PcscdRestartedDuringAnExchange) {
  fisc_sim::ReaderUser slow_user;
  slow_user.pad_pin = kPin;
  slow_user.delay_ms = 2 * static_cast<int>(kCallBound.count()) * 1000;
  ASSERT_TRUE(CardStackFixture::SetReaderUser(slow_user));
  TakeExchanges();
  session().ReaderType = kPadReader;
  session().PinVerified = false;

  int restarted = -1;
  std::thread restarter([&restarted] {
    // Waits (bounded) for the PIN template to sit unanswered at the card.
    fisc_sim::SimControl control;
    for (int poll = 0; poll < 500; ++poll) {
      const auto log = control.Log();
      if (log && !log->empty() && log->back().response.empty()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    restarted = RestartPcscd();
  });
  int32_t result;
  {
    Watchdog watchdog("pcscd restarted during VerifyPIN on the pad");
    result = VerifyPIN(session(), std::string_view(kPin));
  }
  restarter.join();
  std::cout << "cell | VerifyPIN on the pad | pcscd restarted during the exchange | " << result
            << " | " << session().ErrorInfo << std::endl;
  ASSERT_EQ(restarted, 0) << "could not restart pcscd";
  const auto log = TakeExchanges();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back().response, "") << "the card never answered the template";
  ExpectDefinedFailure(session(), result, "VerifyPIN");
  EXPECT_FALSE(session().PinVerified);

  slow_user.delay_ms = 0;
  ASSERT_TRUE(CardStackFixture::SetReaderUser(slow_user));
  session().ReaderType = kOrdinaryReader;
  EXPECT_EQ(CheckCardInsert(session()), 0) << session().ErrorInfo;
  EXPECT_EQ(VerifyPIN(session(), std::string_view(kPin)), 0) << session().ErrorInfo;
  EXPECT_EQ(ReadBasicData(session()), 0) << session().ErrorInfo;
}

// Waits for one byte on fd; false when the other side closed it.
bool Await(int fd) {
  char byte = 0;
  return read(fd, &byte, 1) == 1;
}
void Signal(int fd) {
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = write(fd, &byte, 1);
}

// A second browser process on the same card, holding it or refused.
struct SecondProcessCase {
  const char* name;
  bool child_holds;
};

TEST_F(CardStackFaults, ASecondProcessIsRefusedWithCardLocked) {
  const SecondProcessCase cases[] = {{"this process holds the card", false},
                                     {"the other process holds the card", true}};
  for (const SecondProcessCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.child_holds) {
      ASSERT_EQ(DisconnectCard(session()), 0);
    }
    int to_child[2], to_parent[2];
    ASSERT_EQ(pipe(to_child), 0);
    ASSERT_EQ(pipe(to_parent), 0);
    std::cout.flush();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(to_child[1]);
      close(to_parent[0]);
      PcscLitePort pcsc;
      SessionPorts ports;
      ports.pcsc = &pcsc;
      CardSession other(ports, LoadSettings(QVL_SAMPLE_SETTINGS));
      ConnectDriver(other, kHostNpapi);
      other.ReaderName = CardReader();
      const int32_t connected = ConnectCard(other);
      bool ok;
      if (c.child_holds) {
        ok = connected == 0;
        Signal(to_parent[1]);
        ok = Await(to_child[0]) && ok && ReadBasicData(other) == 0;
        DisconnectCard(other);
      } else {
        // Refused, and nothing to read on: no connection of its own.
        ok = connected == kCardLocked && ReadBasicData(other) != 0;
      }
      _exit(ok ? 0 : 1);
    }
    close(to_child[0]);
    close(to_parent[1]);
    if (c.child_holds) {
      ASSERT_TRUE(Await(to_parent[0])) << "the other process ended early";
      const int32_t refused = ConnectCard(session());
      std::cout << "cell | ConnectCard | card held by another process | " << refused << " | "
                << session().ErrorInfo << std::endl;
      EXPECT_EQ(refused, kCardLocked) << session().ErrorInfo;
      EXPECT_NE(ReadBasicData(session()), 0) << "no connection to read on";
      Signal(to_child[1]);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    close(to_child[1]);
    close(to_parent[0]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other process' checks";
    // This process has the card (again) and reads it.
    if (c.child_holds) {
      EXPECT_EQ(ConnectCard(session()), 0) << session().ErrorInfo;
    }
    EXPECT_EQ(ReadBasicData(session()), 0) << session().ErrorInfo;
  }
}

// ---- many connections in one process ----

size_t OpenDescriptors() {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count;
}

long ResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

TEST_F(CardStackFaults, ManyConnectReadDisconnectCyclesKeepDescriptorsAndMemory) {
  constexpr int kCycles = 300;
  constexpr long kRssGrowthKiB = 4 * 1024;
  auto cycle = [this](int i) {
    ASSERT_EQ(ConnectDriver(session(), kHostNpapi), 0) << "cycle " << i;
    ASSERT_EQ(ConnectCard(session()), 0) << "cycle " << i << ": " << session().ErrorInfo;
    ASSERT_EQ(ReadBasicData(session()), 0) << "cycle " << i << ": " << session().ErrorInfo;
    ASSERT_EQ(DisconnectCard(session()), 0) << "cycle " << i << ": " << session().ErrorInfo;
  };
  // A few first cycles settle what is allocated once.
  for (int i = 0; i < 5; ++i) {
    cycle(i);
    if (HasFatalFailure()) return;
  }
  const size_t fds_before = OpenDescriptors();
  const long rss_before = ResidentKiB();
  for (int i = 0; i < kCycles; ++i) {
    cycle(i);
    if (HasFatalFailure()) return;
  }
  const size_t fds_after = OpenDescriptors();
  const long rss_after = ResidentKiB();
  std::cout << "cycles | " << kCycles << " connect, read, disconnect | fds " << fds_before << " -> "
            << fds_after << " | VmRSS " << rss_before << " kB -> " << rss_after << " kB"
            << std::endl;
  EXPECT_EQ(fds_after, fds_before);
  ASSERT_GT(rss_before, 0);
  EXPECT_LT(rss_after - rss_before, kRssGrowthKiB);
}

}  // namespace
}  // namespace qvl::faults_e2e
