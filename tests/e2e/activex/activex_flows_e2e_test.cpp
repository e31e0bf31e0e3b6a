// The control in the test variant of the plug-in module (the scripted user
// in place of the dialogs), over the real pcscd and the virtual card: the
// session shared by two controls, and a whole transfer through IQuorvelATM.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "container_on_card_stack.h"
#include "page_steps.h"
#include "scripted_module.h"
#include "ui/scripted/scripted_prompts.h"

namespace qvl::activex_container {
namespace {

constexpr const char kReader[] = "Virtual PCD 00 00";
constexpr const char kBankPage[] = "https://atm.bank.example/tellaro/index.html";
constexpr const char kOtherBankPage[] = "https://www.bank.example/tellaro/keypad.html";
// Made for the test KeyCharTable of etc/settings.ini: the nono picks the key
// that opens the session key to "ATMdemoWorkKey01".
constexpr const char kNono[] = "037074111148185222259296333370407444481518555592";
constexpr const char kSessionKey[] = "E99BAF0C04AEF7CD16574C9CF7E81D1E";

size_t TextLength(const ScriptValue& value) {
  const auto* text = std::get_if<std::string>(&value);
  return text != nullptr ? text->size() : 0;
}

class ActiveXFlowsOnCardStack : public ContainerOnCardStack {
 protected:
  void SetUp() override {
    SetUpContainer(QVL_SCRIPTED_MODULE, QVL_SAMPLE_SETTINGS);
    if (HasFatalFailure()) return;
    first_ = Open(kBankPage);
    ASSERT_NE(first_, nullptr);
    // The module is loaded now; its scripted user is the one at the screen.
    void* module = dlopen(QVL_SCRIPTED_MODULE, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(module, nullptr);
    auto entry =
        reinterpret_cast<e2e::ScriptedPromptsEntry>(dlsym(module, e2e::kScriptedPromptsEntry));
    dlclose(module);
    ASSERT_NE(entry, nullptr);
    user_ = entry();
    user_->Reset();
    user_->set_card_hook([this](UserAction move) {
      EXPECT_TRUE(move == UserAction::kInsertCard ? InsertCard() : PullCard());
    });
  }
  void TearDown() override {
    if (user_ != nullptr) user_->Reset();
    first_.reset();
    ContainerOnCardStack::TearDown();
  }

  void ConnectOnBankPage() {
    const Control& page = *first_;
    ASSERT_EQ(page.Call("ConnectDriver").value, ScriptValue(0));
    ASSERT_TRUE(page.Put("ReaderName", kReader).ok());
    ASSERT_EQ(page.Call("SetReaderType", {"1"}).value, ScriptValue(0));
    ASSERT_EQ(page.Call("ConnectCard").value, ScriptValue(0));
  }

  // The protected values and the inputs of a transfer, as the bank's page
  // writes them.
  static void WriteTransferInputs(const Control& page) {
    const std::pair<const char*, const char*> inputs[] = {
        {"nono", kNono},           {"SessionKey", kSessionKey},
        {"PCode", "2500"},         {"FdId", "FD000001"},
        {"FdChkCode", "CHK00002"}, {"AccountNo", "0081234500000401"},
        {"Amount", "1500"},        {"ServerDateTime", "20261213120000"},
        {"InBankNo", "00400000"},  {"InAccountNo", "0040000012345678"}};
    for (const auto& [name, text] : inputs) ASSERT_TRUE(page.Put(name, text).ok()) << name;
  }

  std::unique_ptr<Control> first_;
  ScriptedPrompts* user_ = nullptr;
};

// Two controls on two pages reach one card session: the session key written
// through one opens for the keypad called through the other, while each
// control checks its own page before the card.
TEST_F(ActiveXFlowsOnCardStack, TwoControlsShareOneSession) {
  auto second = Open(kOtherBankPage);
  auto stranger = Open("https://www.example.org/bank.example/");
  ASSERT_TRUE(second && stranger);
  ASSERT_TRUE(first_->Put("nono", kNono).ok());
  ASSERT_TRUE(first_->Put("SessionKey", kSessionKey).ok());

  user_->Expect(
      {{0, UserAction::kClickDigit, 4}, {0, UserAction::kClickDigit, 2}, {0, UserAction::kOk}});
  EXPECT_EQ(second->Call("DoInput").value, ScriptValue(0));
  EXPECT_EQ(first_->Get("Value").value, ScriptValue("42"));
  EXPECT_EQ(TextLength(first_->Get("ValueTAC").value), 32u);

  ASSERT_EQ(second->Call("ConnectDriver").value, ScriptValue(0));
  ASSERT_TRUE(second->Put("ReaderName", kReader).ok());
  EXPECT_EQ(stranger->Call("ConnectCard").value, ScriptValue(5004));
  EXPECT_EQ(first_->Get("ErrorInfo").value, ScriptValue("IE Url No Support! (5004)"));
  EXPECT_EQ(second->Call("ConnectCard").value, ScriptValue(0));
}

// The road of a transfer through IQuorvelATM: the card connected, the PIN
// verified, the inputs written, and the transfer confirmed by pulling the
// card out and putting it back in.
TEST_F(ActiveXFlowsOnCardStack, WholeTransferWithTheCardPulledAndPutBack) {
  ConnectOnBankPage();
  const Control& page = *first_;
  EXPECT_EQ(page.Call("ReadBasicData").value, ScriptValue(0));
  EXPECT_EQ(page.Call("VerifyPIN", {"1234"}).value, ScriptValue(0));
  WriteTransferInputs(page);
  if (HasFatalFailure()) return;

  user_->Expect({{1, UserAction::kPullCard}, {2, UserAction::kInsertCard}, {3, UserAction::kOk}});
  EXPECT_EQ(page.Call("DoTransferTAC", {"1234"}).value, ScriptValue(0))
      << Describe(page.Get("ErrorInfo").value);
  ASSERT_EQ(user_->shown().size(), 1u);
  EXPECT_EQ(user_->shown()[0].dialog, kTransferDialog);
  EXPECT_EQ(user_->shown()[0].title, "轉帳確認");
  EXPECT_EQ(user_->shown()[0].texts.values[3], "1,500");
  EXPECT_EQ(TextLength(page.Get("EncTAC").value), 32u);
  EXPECT_EQ(TextLength(page.Get("SessionTAC").value), 32u);
  EXPECT_EQ(TextLength(page.Get("IccSeqNo").value), 8u);
}

// The steps of a bank page's transfer (transfer_flow.steps) print the
// transcript the Windows build prints on the system's COM runtime with its
// Win32 confirmation (activex_container_card_wine): the same control code
// gives the same results on both platforms, the card's TACs included.
TEST_F(ActiveXFlowsOnCardStack, TransferStepsPrintTheSharedTranscript) {
  std::vector<std::string> steps;
  std::string error;
  ASSERT_TRUE(ExpandSteps({std::string("@") + QVL_TRANSFER_STEPS}, &steps, &error)) << error;
  user_->Expect({{1, UserAction::kPullCard}, {2, UserAction::kInsertCard}, {3, UserAction::kOk}});
  std::ostringstream printed;
  for (const std::string& step : steps) RunStep(*first_, step, printed);
  std::ifstream expected_file(QVL_TRANSFER_TRANSCRIPT);
  std::ostringstream expected;
  expected << expected_file.rdbuf();
  ASSERT_FALSE(expected.str().empty()) << QVL_TRANSFER_TRANSCRIPT;
  EXPECT_EQ(printed.str(), expected.str());
  ASSERT_EQ(user_->shown().size(), 1u);
  EXPECT_EQ(user_->shown()[0].title, "轉帳確認");
}

// Nothing the user or the bank must keep secret reaches any output of the
// process: with every GLib message on, a PIN verification, a PIN change
// and a transfer leave no PIN, key, session key or protected value on
// standard output or standard error.
TEST_F(ActiveXFlowsOnCardStack, NoSecretReachesAnyOutput) {
  ConnectOnBankPage();
  const Control& page = *first_;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_EQ(page.Call("ReadBasicData").value, ScriptValue(0));
  EXPECT_EQ(page.Call("VerifyPIN", {"1234"}).value, ScriptValue(0));
  EXPECT_EQ(page.Call("ChangePIN", {"1234", "570913"}).value, ScriptValue(0));
  WriteTransferInputs(page);
  if (HasFatalFailure()) return;
  user_->Expect({{1, UserAction::kPullCard}, {2, UserAction::kInsertCard}, {3, UserAction::kOk}});
  EXPECT_EQ(page.Call("DoTransferTAC", {"570913"}).value, ScriptValue(0))
      << Describe(page.Get("ErrorInfo").value);
  const ScriptValue enc_tac = page.Get("EncTAC").value;
  const ScriptValue session_tac = page.Get("SessionTAC").value;
  // The card as the other tests find it.
  EXPECT_EQ(page.Call("ChangePIN", {"570913", "1234"}).value, ScriptValue(0));
  const std::string output =
      testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();

  std::vector<std::string> secrets = {"570913", "1234FFFF", "ATMdemoWorkKey01", kSessionKey,
                                      "m4tr8vkq2zxw7hpa"};
  for (const ScriptValue& value : {enc_tac, session_tac}) {
    ASSERT_EQ(TextLength(value), 32u);
    secrets.push_back(std::get<std::string>(value));
  }
  for (const std::string& secret : secrets) {
    EXPECT_EQ(output.find(secret), std::string::npos) << secret << " in:\n" << output;
  }
}

}  // namespace
}  // namespace qvl::activex_container
