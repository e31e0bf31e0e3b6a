/*
 * Exercises the ReaderPrompt state machine that the real and scripted prompt hosts drive, and the
 * TransactionTexts rule for which values a confirmation shows. A prompt is opened, then ticked:
 * the third tick returns true to tell the host to run the job, and the host hands the job's result
 * to JobDone, which closes the prompt with it. Enter or Escape before that tick closes the prompt
 * at once with kPromptOk or kPromptCancel, and no job starts later. Once the job is running, keys
 * are ignored. NotShown cancels without any job.
 */
#include "ui/models/reader_prompt_model.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/prompt_port.h"

namespace qvl {
namespace {

// A prompt whose job only counts its runs and answers 0x9000.
struct CountingPrompt {
  // The job captures this, so runs counts the calls made through this object's request.
  CountingPrompt() {
    request.kind = ReaderPromptKind::kShort;
    request.job = [this] {
      ++runs;
      return 0x9000;
    };
  }
  ReaderPromptRequest request;
  int runs = 0;
};

TEST(ReaderPromptModel, StartsTheJobOnTheThirdTickAndClosesWithItsResult) {
  CountingPrompt counting;
  ReaderPrompt prompt(counting.request);
  prompt.Open();
  // Tick itself never calls the job: runs stays 0 until the test calls job() below, which is why
  // runs ends at exactly 1.
  EXPECT_FALSE(prompt.Tick());
  EXPECT_FALSE(prompt.Tick());
  EXPECT_TRUE(prompt.Tick()) << "the third tick starts the job";
  EXPECT_TRUE(prompt.job_running());
  EXPECT_FALSE(prompt.closed());
  // While the card command is on its way nothing else counts.
  EXPECT_FALSE(prompt.Tick());
  prompt.Escape();
  prompt.Enter();
  EXPECT_FALSE(prompt.closed());
  prompt.JobDone(counting.request.job());
  EXPECT_TRUE(prompt.closed());
  EXPECT_EQ(prompt.result(), 0x9000);
  EXPECT_EQ(counting.runs, 1);
  // A closed prompt keeps the job's result: later ticks start nothing and Escape does not turn it
  // into a cancel.
  EXPECT_FALSE(prompt.Tick()) << "no second job";
  prompt.Escape();
  EXPECT_EQ(prompt.result(), 0x9000);
}

TEST(ReaderPromptModel, EnterOrEscapeBeforeTheJobClosesAtOnceAndStartsNothing) {
  // Covers both keys at 0, 1 and 2 ticks, which is every moment before the third tick would start
  // the job.
  for (const bool escape : {true, false}) {
    for (int ticks_before = 0; ticks_before <= 2; ++ticks_before) {
      CountingPrompt counting;
      ReaderPrompt prompt(counting.request);
      prompt.Open();
      for (int i = 0; i < ticks_before; ++i) EXPECT_FALSE(prompt.Tick());
      escape ? prompt.Escape() : prompt.Enter();
      for (int i = 0; i < 5; ++i) EXPECT_FALSE(prompt.Tick());
      EXPECT_EQ(prompt.result(), escape ? kPromptCancel : kPromptOk);
    }
  }
}

TEST(ReaderPromptModel, APromptWithoutAJobWaitsForTheUser) {
  ReaderPromptRequest request{.kind = ReaderPromptKind::kPin, .reader_type = 1};
  ReaderPrompt prompt(request);
  prompt.Open();
  // A request with no job never asks for one, however many ticks pass, so only a key can close it.
  for (int i = 0; i < 100; ++i) EXPECT_FALSE(prompt.Tick());
  EXPECT_FALSE(prompt.closed());
  prompt.Enter();
  EXPECT_EQ(prompt.result(), kPromptOk);
}

TEST(ReaderPromptModel, NotShownIsCancelledWithoutAJob) {
  CountingPrompt counting;
  ReaderPrompt prompt(counting.request);
  EXPECT_EQ(prompt.NotShown(), kPromptCancel);
  EXPECT_EQ(counting.runs, 0);
}

TEST(TransactionTexts, SecondAndFourthValuesNeedTwoCharacters) {
  struct Case {
    std::string value;
    bool shown;
  };
  // The one-character "元" is three bytes in UTF-8 but is still hidden, so the length is counted in
  // characters, not bytes. Values 0 and 2 are shown even when empty.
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
