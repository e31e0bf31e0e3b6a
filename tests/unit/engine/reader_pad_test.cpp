// The card jobs the PIN and transaction operations hand to the reader
// prompts: what each sends, and what it gives as the prompt's result.
#include "engine/reader_pad.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "base/text_helpers.h"
#include "engine/card_commands.h"
#include "engine/readers.h"
#include "engine/result_codes.h"
#include "scripted_session.h"

namespace qvl {
namespace {

using testing_support::ScriptedCardSession;

// Sends as header 00 E2 10 80, then Lc 02, the two data bytes, and Le 00, which gives
// kTransactionHex.
constexpr uint8_t kAB[] = {0x41, 0x42};
const Apdu kTransaction{0x00, 0xE2, 0x10, 0x80, kAB, 0x00};
const char kTransactionHex[] = "00E2108002414200";
// The VERIFY header followed by PinBlock("1234").
const char kVerify1234[] =
    "0020001008"
    "1234FFFFFFFFFFFF";
const char kVerifyTemplate[] =
    "0020001008"
    "FFFFFFFFFFFFFFFF";
// 21 bytes ending in the status 9000.
const char kTacResponse[] = "0031323334353637380000A1A2A3A4A5A6A7A89000";

struct JobCase {
  const char* name;
  ReaderPromptKind kind;
  int32_t reader_type;
  bool change_mode;
  std::string pin, new_pin;
  // The expected commands, in order, each with the card's response.
  std::vector<std::pair<std::string, std::string>> exchanges;
  int32_t result;
};

// PIN jobs always use the full VERIFY template here. Every other kind runs kTransaction as a
// TransactionPadJob.
int32_t RunJob(const CardSession& session, const JobCase& c) {
  if (c.kind == ReaderPromptKind::kPin) {
    const PinPadJob job{.reader_type = c.reader_type,
                        .pad_template = &card_commands::kVerifyFullTemplate,
                        .pin = c.pin,
                        .new_pin = c.new_pin,
                        .change = c.change_mode};
    return job.Run(session);
  }
  TransactionPadJob job{
      .kind = c.kind, .reader_type = c.reader_type, .pin = c.pin, .command = kTransaction};
  return job.Run(session);
}

// Jobs return the raw status word, so success is 0x9000 rather than 0. 69F0 stays 69F0 for a PIN
// job but becomes kConfirmTimeout for transaction jobs. Type 3 always sends the VERIFY first and
// stops if it fails. A pad reader sends the template VERIFY only for detailed jobs.
TEST(ReaderPadJob, SendsItsCommandsAndGivesTheOutcome) {
  using enum ReaderPromptKind;
  // clang-format off
  const JobCase cases[] = {
      {"pin, pad reader: the template", kPin, 2, false, "", "",
       {{kVerifyTemplate, "9000"}}, 0x9000},
      {"pin, pad reader cancelled: 69F0 stays", kPin, 2, false, "", "",
       {{kVerifyTemplate, "69F0"}}, 0x69F0},
      {"pin verify, type 3", kPin, 3, false, "1234", "",
       {{kVerify1234, "9000"}}, 0x9000},
      {"pin change, wrong old PIN: no write", kPin, 3, true, "1234", "567890",
       {{kVerify1234, "6608"}}, 0x6608},
      {"pin change writes the new PIN's own block", kPin, 3, true, "1234", "567890",
       {{kVerify1234, "9000"}, {"00D2010408567890FFFFFFFFFF", "9000"}}, 0x9000},
      {"short, pad reader: only the command", kShort, 2, false, "1234", "",
       {{kTransactionHex, kTacResponse}}, 0x9000},
      {"short, type 3: VERIFY then the command", kShort, 3, false, "1234", "",
       {{kVerify1234, "9000"}, {kTransactionHex, kTacResponse}}, 0x9000},
      {"short, type 3, VERIFY fails: no command", kShort, 3, false, "1234", "",
       {{kVerify1234, "6608"}}, 0x6608},
      {"short, reader answers 69F0", kShort, 2, false, "", "",
       {{kTransactionHex, "69F0"}}, kConfirmTimeout},
      {"detailed, pad reader: template VERIFY then the command", kDetailed, 2, false, "", "",
       {{kVerifyTemplate, "9000"}, {kTransactionHex, kTacResponse}}, 0x9000},
      {"detailed, type 3", kDetailed, 3, false, "1234", "",
       {{kVerify1234, "9000"}, {kTransactionHex, kTacResponse}}, 0x9000},
      {"detailed, locked card on VERIFY", kDetailed, 3, false, "1234", "",
       {{kVerify1234, "6620"}}, 0x6620},
      {"detailed, reader cancels the VERIFY", kDetailed, 2, false, "", "",
       {{kVerifyTemplate, "69F0"}}, kConfirmTimeout},
      {"detailed, reader times out on the command", kDetailed, 3, false, "1234", "",
       {{kVerify1234, "9000"}, {kTransactionHex, "69F0"}}, kConfirmTimeout},
      {"detailed, other status", kDetailed, 2, false, "", "",
       {{kVerifyTemplate, "9000"}, {kTransactionHex, "6A82"}}, 0x6A82},
  };
  // clang-format on
  for (const JobCase& c : cases) {
    // Each case gets a fresh fixture. The commands must match in order, and every scripted
    // response must be used.
    SCOPED_TRACE(c.name);
    ScriptedCardSession fixture;
    std::vector<std::string> sent;
    for (const auto& [command, response] : c.exchanges) {
      fixture.pcsc.Apdu(command, response);
      sent.push_back(command);
    }
    EXPECT_EQ(RunJob(fixture.session, c), c.result);
    EXPECT_EQ(fixture.pcsc.Commands(), sent);
    EXPECT_TRUE(fixture.pcsc.Done()) << "every response taken";
  }
}

// The job returns 69F0 unchanged; only RecordResult turns it into kUserCancel.
TEST(ReaderPadJob, ThePinPromptsCancelCodeBecomesUserCancelWhenRecorded) {
  ScriptedCardSession fixture;
  fixture.pcsc.Apdu("80200010", "69F0");
  const PinPadJob job{.reader_type = 2, .pad_template = &card_commands::kVerifyHeaderTemplate};
  const int32_t result = job.Run(fixture.session);
  EXPECT_EQ(fixture.pcsc.Commands(), std::vector<std::string>{"80200010"});
  EXPECT_EQ(fixture.session.RecordResult(result), kUserCancel);
}

TEST(ReaderPadJob, PcscFailuresAreTheResultUnchanged) {
  ScriptedCardSession fixture;
  // The transaction's exchange fails at the PC/SC level with no response bytes.
  fixture.pcsc.Apdu(kVerify1234, "9000").Apdu(kTransactionHex, "", AsResult(kScardRemovedCard));
  TransactionPadJob job{.kind = ReaderPromptKind::kDetailed,
                        .reader_type = 3,
                        .pin = "1234",
                        .command = kTransaction};
  EXPECT_EQ(job.Run(fixture.session), AsResult(kScardRemovedCard));
  EXPECT_FALSE(job.last.answered()) << "no response came";

  ScriptedCardSession unconnected;
  // Without a card handle, the job's result is recorded as kCardNotConnected.
  unconnected.session.Card.reset();
  TransactionPadJob short_job{
      .kind = ReaderPromptKind::kShort, .reader_type = 2, .command = kTransaction};
  EXPECT_EQ(unconnected.session.RecordResult(short_job.Run(unconnected.session)),
            kCardNotConnected);
}

TEST(ReaderPadJob, KeepsTheLastResponseAndLeavesTheSessionAlone) {
  ScriptedCardSession fixture;
  // The session is filled with marker values so the test can show the job writes only into its own
  // last response.
  fixture.session.ResponseBuffer.fill(0xEE);
  fixture.session.ResponseLength = 30;
  fixture.session.shSW12 = "1234";
  fixture.session.ErrorInfo = "before";
  fixture.pcsc.Apdu(kVerifyTemplate, "9000").Apdu(kTransactionHex, kTacResponse);
  TransactionPadJob job{
      .kind = ReaderPromptKind::kDetailed, .reader_type = 2, .command = kTransaction};
  ASSERT_EQ(job.Run(fixture.session), 0x9000);
  EXPECT_EQ(BytesToHex(job.last.Response()), kTacResponse);
  EXPECT_EQ(job.last.length, 21u);
  EXPECT_EQ(fixture.session.ResponseBuffer[0], 0xEE);
  EXPECT_EQ(fixture.session.ResponseLength, 30u);
  EXPECT_EQ(fixture.session.shSW12, "1234");
  EXPECT_EQ(fixture.session.ErrorInfo, "before");

  fixture.pcsc.Apdu("0020001008 0000FFFFFFFFFFFF", "6608");
  // No template is given; with type 3 the job sends the PIN's own block.
  const PinPadJob pin_job{.reader_type = 3, .pin = "0000"};
  EXPECT_EQ(pin_job.Run(fixture.session), 0x6608);
  EXPECT_EQ(fixture.session.ResponseBuffer[0], 0xEE);
  EXPECT_EQ(fixture.session.shSW12, "1234");
}

TEST(ReaderPadJob, WithoutAPromptPortThePromptIsCancelledAndSendsNothing) {
  ScriptedCardSession fixture;
  ReaderPromptRequest request{.kind = ReaderPromptKind::kDetailed, .reader_type = 2};
  TransactionPadJob job{
      .kind = ReaderPromptKind::kDetailed, .reader_type = 2, .command = kTransaction};
  // The job is wired into the request, but with no prompts port ShowReaderPrompt returns
  // kPromptCancel and the job never runs.
  request.job = [&] { return job.Run(fixture.session); };
  EXPECT_EQ(ShowReaderPrompt(fixture.session, request), kPromptCancel);
  EXPECT_TRUE(fixture.pcsc.Commands().empty());
}

TEST(ConfirmationPresenceQuery, IsOneImmediateQueryOfTheWatchedReaderOnTheCurrentContext) {
  ScriptedCardSession fixture;
  // The query must use the session's current context, not the one present when the flow began.
  fixture.session.Context = 42;  // a reconnect since the flow began
  EXPECT_EQ(IsCardAbsent(fixture.session, "Virtual PCD 00 01"), false);
  ASSERT_EQ(fixture.pcsc.status_queries.size(), 1u);
  EXPECT_EQ(fixture.pcsc.status_queries[0].state.reader, "Virtual PCD 00 01");
  EXPECT_EQ(fixture.pcsc.status_queries[0].state.current_state, kStateUnaware);
  EXPECT_EQ(fixture.pcsc.status_queries[0].timeout_ms, kInfiniteTimeout);
  EXPECT_EQ(fixture.pcsc.status_queries[0].context, 42u);

  // Card absent gives true. A failed status query gives nullopt rather than a guess.
  fixture.pcsc.card_present = false;
  EXPECT_EQ(IsCardAbsent(fixture.session, "Virtual PCD 00 01"), true);
  fixture.pcsc.status_failure = AsResult(kScardNoService);
  EXPECT_EQ(IsCardAbsent(fixture.session, "Virtual PCD 00 01"), std::nullopt);

  ScriptedCardSession no_context;
  // Without a context the answer is nullopt and no query is made.
  no_context.session.Context.reset();
  EXPECT_EQ(IsCardAbsent(no_context.session, "Virtual PCD 00 00"), std::nullopt);
  EXPECT_TRUE(no_context.pcsc.status_queries.empty());
}

}  // namespace
}  // namespace qvl
