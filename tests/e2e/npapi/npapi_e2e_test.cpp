// The real plug-in module in the test browser, over the real pcscd and the
// virtual card in "Virtual PCD 00 00" (scripts/card-stack start).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "engine/card_session.h"
#include "hosts/surface/member_table.h"
#include "npapi_host.h"
#include "plugin_page.h"

namespace qvl::npapi_host {
namespace {

using testing::IsEmpty;

// The reader name that pcscd lists for the virtual card; ChooseReader expects it as Reader0.
constexpr const char kReader[] = "Virtual PCD 00 00";

using e2e::Int;
using e2e::Text;

class NpapiOnCardStack : public e2e::CardStackFixture {
 protected:
  void SetUp() override {
    CardStackFixture::SetUp();
    // Skips loading the browser when the card stack could not start.
    if (HasFatalFailure()) return;
    setenv("QVLATM_SETTINGS", QVL_TEST_SETTINGS, 1);
    // The settings variable is set before the module loads, so the plug-in can read it.
    browser_ = std::make_unique<Browser>(QVL_NPAPI_MODULE);
    ASSERT_TRUE(browser_->loaded()) << browser_->load_error();
  }
  void TearDown() override {
    // browser_ stays null when SetUp stopped early; nothing to shut down.
    if (!browser_) return;
    browser_->Shutdown();
    // Violations the test browser recorded during the run are reported only after Shutdown.
    EXPECT_THAT(browser_->violations(), IsEmpty());
  }

  // The page steps before the card: driver, readers, reader name and type.
  void ChooseReader(Page& page) {
    // ASSERT here returns only from ChooseReader; the test goes on after a failed step.
    ASSERT_EQ(page.Call("ConnectDriver"), Int(0));
    ASSERT_EQ(page.Call("ListReadersName"), Int(0));
    ASSERT_EQ(page.Get("Reader0"), Text(kReader));
    ASSERT_TRUE(page.Set("ReaderName", ScriptValue::String(kReader)));
    ASSERT_EQ(page.Call("SetReaderType", {ScriptValue::String("1")}), Int(0));
  }

  std::unique_ptr<Browser> browser_;
};

TEST_F(NpapiOnCardStack, ReadersThroughThePlugin) {
  Page& page = browser_->Open("https://bank.example/atm");
  ChooseReader(page);
  EXPECT_GE(page.Get("ReaderCount").value.number, 1);
  EXPECT_EQ(page.Get("ReaderName"), Text(kReader));
  // Type 7 is refused with 5042, and ErrorInfo gives the reason.
  EXPECT_EQ(page.Call("SetReaderType", {ScriptValue::String("7")}), Int(5042));
  EXPECT_EQ(page.Get("ErrorInfo"), Text("ReaderType is not valid. (5042)"));
  EXPECT_EQ(page.Call("DisconnectDriver"), Int(0));
}

TEST_F(NpapiOnCardStack, ConnectCardOnTheBankPageOnly) {
  Page& other = browser_->Open("https://evil.test/?next=bank.example");
  Page& bank = browser_->Open("https://www.bank.example/atm");
  ChooseReader(bank);
  EXPECT_EQ(other.Call("ConnectCard"), Int(5004));
  EXPECT_EQ(other.Get("ErrorInfo"), Text("IE Url No Support! (5004)"));
  EXPECT_EQ(bank.Call("ConnectCard"), Int(0));
  EXPECT_EQ(bank.Call("DisconnectCard"), Int(0));
  EXPECT_EQ(bank.Call("DisconnectDriver"), Int(0));
}

}  // namespace
}  // namespace qvl::npapi_host
