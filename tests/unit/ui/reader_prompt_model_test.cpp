#include "ui/models/reader_prompt_model.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/result_codes.h"
#include "fake_pcsc.h"
#include "ui/prompts.h"

namespace qvl {
namespace {

using testing::PromptFixtureSession;

const CardCommand kTransaction{"00", "E2", "10", "80", "02", "4142", "00"};
const char kTransactionHex[] = "00E2108002414200";
const char kVerify1234[] =
    "0020001008"
    "1234FFFFFFFFFFFF";
const char kVerifyTemplate[] =
    "0020001008"
    "FFFFFFFFFFFFFFFF";
const char kTacResponse[] = "0031323334353637380000A1A2A3A4A5A6A7A89000";

struct PromptCase {
  const char* name;
  ReaderPromptKind kind;
  int32_t reader_type;
  bool change_mode;
  std::string pin, new_pin;
  std::vector<std::string> answers;  // card responses, in order
  std::vector<std::string> sent;     // expected commands
  int32_t result;
};

std::unique_ptr<ReaderPrompt> MakePrompt(CardSession& session, const PromptCase& c) {
  switch (c.kind) {
    case ReaderPromptKind::kPin: {
      auto prompt = std::make_unique<CTwoReaderShow>(session);
      prompt->command = {"00", "20", "00", "10", "08", "FFFFFFFFFFFFFFFF", std::nullopt};
      prompt->new_pin = c.new_pin;
      prompt->change_mode = c.change_mode;
      return prompt;
    }
    case ReaderPromptKind::kShort: {
      auto prompt = std::make_unique<CTWOREADERSHOW1>(session);
      prompt->command = kTransaction;
      return prompt;
    }
    case ReaderPromptKind::kDetailed: {
      auto prompt = std::make_unique<CTwoReaderShowN>(session);
      prompt->command = kTransaction;
      return prompt;
    }
  }
  return nullptr;
}

TEST(ReaderPromptJob, SendsItsCommandsOnTheThirdTickAndClosesWithTheOutcome) {
  using enum ReaderPromptKind;
  // clang-format off
  const PromptCase cases[] = {
      {"pin, pad reader: the template", kPin, 2, false, "", "",
       {"9000"}, {kVerifyTemplate}, 0x9000},
      {"pin, pad reader cancelled: 69F0 stays", kPin, 2, false, "", "",
       {"69F0"}, {kVerifyTemplate}, 0x69F0},
      {"pin verify, type 3", kPin, 3, false, "1234", "",
       {"9000"}, {kVerify1234}, 0x9000},
      {"pin change, wrong old PIN: no write", kPin, 3, true, "1234", "567890",
       {"6608"}, {kVerify1234}, 0x6608},
      {"pin change writes the new PIN's own block", kPin, 3, true, "1234", "567890",
       {"9000", "9000"}, {kVerify1234, "00D2010408567890FFFFFFFFFF"}, 0x9000},
      {"short, pad reader: only the command", kShort, 2, false, "1234", "",
       {kTacResponse}, {kTransactionHex}, 0x9000},
      {"short, type 3: VERIFY then the command", kShort, 3, false, "1234", "",
       {"9000", kTacResponse}, {kVerify1234, kTransactionHex}, 0x9000},
      {"short, type 3, VERIFY fails: no command", kShort, 3, false, "1234", "",
       {"6608"}, {kVerify1234}, 0x6608},
      {"short, reader answers 69F0", kShort, 2, false, "", "",
       {"69F0"}, {kTransactionHex}, kConfirmTimeout},
      {"detailed, pad reader: template VERIFY then the command", kDetailed, 2, false, "", "",
       {"9000", kTacResponse}, {kVerifyTemplate, kTransactionHex}, 0x9000},
      {"detailed, type 3", kDetailed, 3, false, "1234", "",
       {"9000", kTacResponse}, {kVerify1234, kTransactionHex}, 0x9000},
      {"detailed, locked card on VERIFY", kDetailed, 3, false, "1234", "",
       {"6620"}, {kVerify1234}, 0x6620},
      {"detailed, reader cancels the VERIFY", kDetailed, 2, false, "", "",
       {"69F0"}, {kVerifyTemplate}, kConfirmTimeout},
      {"detailed, reader times out on the command", kDetailed, 3, false, "1234", "",
       {"9000", "69F0"}, {kVerify1234, kTransactionHex}, kConfirmTimeout},
      {"detailed, other status", kDetailed, 2, false, "", "",
       {"9000", "6A82"}, {kVerifyTemplate, kTransactionHex}, 0x6A82},
  };
  // clang-format on
  for (const PromptCase& c : cases) {
    SCOPED_TRACE(c.name);
    PromptFixtureSession fixture;
    for (const auto& answer : c.answers) fixture.pcsc.Answer(answer);
    auto prompt = MakePrompt(fixture.session, c);
    prompt->reader_type = c.reader_type;
    prompt->pin = c.pin;
    prompt->Open();
    prompt->Tick();
    prompt->Tick();
    EXPECT_TRUE(fixture.pcsc.sent.empty());
    EXPECT_FALSE(prompt->closed());
    prompt->Tick();
    EXPECT_TRUE(prompt->closed());
    EXPECT_EQ(prompt->result(), c.result);
    EXPECT_EQ(fixture.pcsc.sent, c.sent);
    EXPECT_EQ(fixture.pcsc.unanswered(), 0u);
    prompt->Tick();
    prompt->Escape();
    EXPECT_EQ(fixture.pcsc.sent.size(), c.sent.size()) << "nothing after the job";
    EXPECT_EQ(prompt->result(), c.result);
  }
}

TEST(ReaderPromptJob, ThePinPromptsCancelCodeBecomesUserCancelWhenRecorded) {
  PromptFixtureSession fixture;
  fixture.pcsc.Answer("69F0");
  CTwoReaderShow prompt(fixture.session);
  prompt.reader_type = 2;
  prompt.command = {"80", "20", "00", "10", std::nullopt, std::nullopt, std::nullopt};
  prompt.Open();
  for (int i = 0; i < 3; ++i) prompt.Tick();
  EXPECT_EQ(fixture.pcsc.sent, std::vector<std::string>{"80200010"});
  EXPECT_EQ(fixture.session.RecordResult(prompt.result()), kUserCancel);
}

TEST(ReaderPromptJob, EnterOrEscapeBeforeTheJobClosesAtOnceAndSendsNothing) {
  for (const bool escape : {true, false}) {
    for (int ticks_before = 0; ticks_before <= 2; ++ticks_before) {
      PromptFixtureSession fixture;
      CTWOREADERSHOW1 prompt(fixture.session);
      prompt.reader_type = 3;
      prompt.pin = "1234";
      prompt.command = kTransaction;
      prompt.Open();
      for (int i = 0; i < ticks_before; ++i) prompt.Tick();
      escape ? prompt.Escape() : prompt.Enter();
      for (int i = 0; i < 5; ++i) prompt.Tick();
      EXPECT_EQ(prompt.result(), escape ? kPromptCancel : kPromptOk);
      EXPECT_TRUE(fixture.pcsc.sent.empty());
    }
  }
}

TEST(ReaderPromptJob, PinPromptWithoutAPadReaderWaitsForTheUser) {
  PromptFixtureSession fixture;
  CTwoReaderShow prompt(fixture.session);
  prompt.reader_type = 1;
  prompt.Open();
  for (int i = 0; i < 100; ++i) prompt.Tick();
  EXPECT_FALSE(prompt.closed());
  EXPECT_TRUE(fixture.pcsc.sent.empty());
  prompt.Enter();
  EXPECT_EQ(prompt.result(), kPromptOk);
}

TEST(ReaderPromptJob, PcscFailuresAreTheResultUnchanged) {
  PromptFixtureSession fixture;
  fixture.pcsc.Answer("9000");
  fixture.pcsc.Fail(AsResult(kScardRemovedCard));
  CTwoReaderShowN prompt(fixture.session);
  prompt.reader_type = 3;
  prompt.pin = "1234";
  prompt.command = kTransaction;
  prompt.Open();
  for (int i = 0; i < 3; ++i) prompt.Tick();
  EXPECT_EQ(prompt.result(), AsResult(kScardRemovedCard));
  EXPECT_EQ(prompt.received_length, 272u);

  PromptFixtureSession unconnected;
  unconnected.session.Card.reset();
  CTWOREADERSHOW1 short_prompt(unconnected.session);
  short_prompt.reader_type = 2;
  short_prompt.command = kTransaction;
  short_prompt.Open();
  for (int i = 0; i < 3; ++i) short_prompt.Tick();
  EXPECT_EQ(unconnected.session.RecordResult(short_prompt.result()), kCardNotConnected);
}

TEST(ReaderPromptJob, TransactionPromptsLeaveTheResponseForTheCaller) {
  PromptFixtureSession fixture;
  fixture.session.ResponseBuffer.fill(0xEE);
  fixture.session.shSW12 = "1234";
  fixture.session.ErrorInfo = "before";
  fixture.pcsc.Answer("9000");
  fixture.pcsc.Answer(kTacResponse);
  CTwoReaderShowN prompt(fixture.session);
  prompt.reader_type = 2;
  prompt.command = kTransaction;
  prompt.Open();
  for (int i = 0; i < 3; ++i) prompt.Tick();
  ASSERT_EQ(prompt.result(), 0x9000);
  const auto& buffer = fixture.session.ResponseBuffer;
  EXPECT_EQ(BytesToHex({buffer.data(), 21}), kTacResponse);
  EXPECT_EQ(buffer[21], 0) << "the buffer was cleared before the exchange";
  EXPECT_EQ(buffer[1023], 0);
  EXPECT_EQ(prompt.received_length, 21u);
  EXPECT_EQ(fixture.session.ResponseLength, 21u);
  EXPECT_EQ(fixture.session.shSW12, "1234");
  EXPECT_EQ(fixture.session.ErrorInfo, "before");
}

TEST(ReaderPromptJob, PinPromptKeepsTheSessionsResponse) {
  PromptFixtureSession fixture;
  fixture.session.ResponseBuffer.fill(0xEE);
  fixture.session.ResponseLength = 30;
  fixture.session.shSW12 = "9000";
  fixture.pcsc.Answer("6608");
  CTwoReaderShow prompt(fixture.session);
  prompt.reader_type = 3;
  prompt.pin = "0000";
  prompt.Open();
  for (int i = 0; i < 3; ++i) prompt.Tick();
  EXPECT_EQ(prompt.result(), 0x6608);
  EXPECT_EQ(fixture.session.ResponseBuffer[0], 0xEE);
  EXPECT_EQ(fixture.session.ResponseLength, 30u);
  EXPECT_EQ(fixture.session.shSW12, "9000");
}

TEST(ReaderPromptJob, WithoutAPromptPortThePromptIsCancelledAndSendsNothing) {
  PromptFixtureSession fixture;
  CTwoReaderShowN prompt(fixture.session);
  prompt.reader_type = 2;
  prompt.command = kTransaction;
  EXPECT_EQ(prompt.DoModal(), kPromptCancel);
  EXPECT_TRUE(fixture.pcsc.sent.empty());
}

TEST(TransactionTexts, SecondAndFourthValuesNeedTwoCharacters) {
  struct Case {
    std::string value;
    bool shown;
  };
  const Case cases[] = {{"", false}, {"7", false}, {"元", false}, {"12", true}, {"1,500", true}};
  for (const Case& c : cases) {
    TransactionTexts texts;
    texts.values = {c.value, c.value, c.value, c.value};
    EXPECT_TRUE(texts.ShowsValue(0)) << c.value;
    EXPECT_EQ(texts.ShowsValue(1), c.shown) << c.value;
    EXPECT_TRUE(texts.ShowsValue(2)) << c.value;
    EXPECT_EQ(texts.ShowsValue(3), c.shown) << c.value;
  }
}

}  // namespace
}  // namespace qvl
