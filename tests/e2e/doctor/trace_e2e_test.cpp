// quorvel-atm-doctor --trace around the minimal browser running a bank
// page's PIN verification and transfer through the test variant of the
// plug-in module, on the virtual card: the trace holds every exchange the
// card saw, in order, and none of the PIN, the keys or the protected
// values.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "card_stack.h"
#include "machine_tree.h"

namespace qvl::doctor_test {
namespace {

constexpr char kScenario[] = QVL_DOCTOR_TEST_DIR "/pin_and_transfer.scn";
constexpr char kCard[] = QVL_DOCTOR_TEST_DIR "/cards/trace_card.ini";

std::string Hex(std::string_view text) {
  std::string hex;
  char digits[3];
  for (unsigned char c : text) {
    std::snprintf(digits, sizeof digits, "%02X", c);
    hex += digits;
  }
  return hex;
}

std::vector<std::string> Lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A value of a card file's key ("Pin", "CardKey", ...).
std::string CardValue(const std::string& key) {
  for (const std::string& line : Lines(kCard)) {
    if (line.starts_with(key + "=")) return line.substr(key.size() + 1);
  }
  return "";
}

// What the page read back (get NAME => "value"), from the browser's output.
std::string PageValue(const std::string& output, const std::string& name) {
  const std::regex read("get " + name + " => \"([^\"]*)\"");
  std::smatch found;
  return std::regex_search(output, found, read) ? found[1].str() : "";
}

// What the scenario gave the page to send: every value it sets that is
// long enough to be told from a trace's own numbers (PCode and Amount
// reach the card in the record, which the trace never shows).
std::vector<std::string> ScenarioValues() {
  std::vector<std::string> values;
  const std::regex set(R"(^(set \S+|call VerifyPIN|call DoTransferTAC) "([^"]+)\")");
  for (const std::string& line : Lines(kScenario)) {
    std::smatch found;
    if (std::regex_search(line, found, set) && found[2].length() >= 6) {
      values.push_back(found[2].str());
    }
  }
  return values;
}

class TraceOnCardStack : public e2e::CardStackFixture {
 protected:
  void SetUp() override {
    CardStackFixture::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(SwapToFile(kCard));
    TakeExchanges();
  }

  ProgramRun Traced(const std::string& trace) {
    return RunProgram({QVL_DOCTOR, "--trace", trace, "--", QVL_NPAPI_HOST, "--module",
                       QVL_SCRIPTED_MODULE, kScenario},
                      {{"QVLATM_SETTINGS", QVL_SAMPLE_SETTINGS}, {"QVLATM_TRACE", std::nullopt}});
  }

  MachineTree tree_;
};

TEST_F(TraceOnCardStack, HoldsEveryExchangeAndNoSecret) {
  const std::string trace = tree_.root() + "/card.trace";
  const ProgramRun run = Traced(trace);
  ASSERT_EQ(run.exit_status, 0) << run.out << run.err;
  const std::vector<fisc_sim::ApduExchange> card_saw = TakeExchanges();
  const std::vector<std::string> lines = Lines(trace);
  EXPECT_NE(run.out.find("the trace " + trace + " holds " + std::to_string(lines.size()) +
                         " card exchanges"),
            std::string::npos)
      << run.out;

  // Line by line what the card saw: its header and status word.
  ASSERT_EQ(lines.size(), card_saw.size());
  bool verified = false, tac = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& command = card_saw[i].command;
    const std::string& response = card_saw[i].response;
    SCOPED_TRACE(lines[i]);
    EXPECT_NE(lines[i].find(" rc=00000000 header=" + command.substr(0, 8) + " "),
              std::string::npos);
    EXPECT_TRUE(lines[i].ends_with(" sw=" + response.substr(response.size() - 4)));
    verified |= command.starts_with("00200010") && lines[i].ends_with("sw=9000");
    tac |= command.starts_with("00E21080") && lines[i].ends_with("sw=9000");
  }
  EXPECT_TRUE(verified) << "no VERIFY in the trace";
  EXPECT_TRUE(tac) << "no compute-TAC command in the trace";

  // None of the PIN, the card's keys, the settings' keys, what the page
  // sent or what it read back, as text or in hexadecimal.
  std::vector<std::string> secrets = {CardValue("Pin"), CardValue("CardKey"), CardValue("AuthKey"),
                                      CardValue("CardNo")};
  for (const std::string& value : ScenarioValues()) secrets.push_back(value);
  for (const char* output : {"IccSeqNo", "EncTAC", "SessionTAC"}) {
    secrets.push_back(PageValue(run.out, output));
    ASSERT_FALSE(secrets.back().empty()) << output << " not read:\n" << run.out;
  }
  std::ifstream settings(QVL_SAMPLE_SETTINGS);
  for (std::string line; std::getline(settings, line);) {
    if (line.starts_with("FixedKey=") || line.starts_with("KeyCharTable=")) {
      secrets.push_back(line.substr(line.find('=') + 1));
    }
  }
  // The lines without their time, whose digits could match by chance.
  std::string shown;
  for (const std::string& line : lines) shown += line.substr(line.find(' ')) + "\n";
  for (const std::string& secret : secrets) {
    ASSERT_FALSE(secret.empty());
    EXPECT_EQ(shown.find(secret), std::string::npos) << secret;
    EXPECT_EQ(shown.find(Hex(secret)), std::string::npos) << secret;
  }
}

// A trace that cannot be opened is said once, by its path, and the card
// session works on without it.
TEST_F(TraceOnCardStack, RefusedTraceLeavesTheSessionWorking) {
  const std::string elsewhere = tree_.Write("/elsewhere", "kept\n");
  const std::string trace = tree_.root() + "/card.trace";
  std::filesystem::create_symlink(elsewhere, trace);
  const ProgramRun run = Traced(trace);
  EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
  size_t said = 0;
  for (size_t at = run.err.find(trace); at != std::string::npos; at = run.err.find(trace, at + 1)) {
    ++said;
  }
  EXPECT_EQ(said, 1u) << run.err;
  EXPECT_EQ(Lines(elsewhere), std::vector<std::string>{"kept"});
  EXPECT_NE(run.out.find("holds 0 card exchanges"), std::string::npos) << run.out;
  EXPECT_FALSE(TakeExchanges().empty()) << "the session did not reach the card";
}

}  // namespace
}  // namespace qvl::doctor_test
