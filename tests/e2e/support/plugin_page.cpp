/*
 * Runs the plug-in module in a test browser on top of the card-stack fixture. SetUp loads the
 * scripted module, reaches its prompts user through the exported entry, resets it, wires its card
 * hook to the fixture's pull and insert, then opens the bank page. TearDown resets that user again
 * and shuts the browser down, failing on any violations the browser recorded. Call, Get and Set
 * pass page-script operations through, and ChooseReader and ConnectCard replay the page's
 * connection steps in order.
 */
#include "plugin_page.h"

#include <dlfcn.h>

#include <cstdlib>

#include "scripted_module.h"

namespace qvl::e2e {

using npapi_host::Outcome;
using npapi_host::ScriptValue;

Outcome Int(int32_t n) {
  return Outcome::Of(ScriptValue::Int(n));
}

Outcome Text(std::string text) {
  return Outcome::Of(ScriptValue::String(std::move(text)));
}

void PluginOnCardStack::SetUp() {
  CardStackFixture::SetUp();
  // A fatal failure in the base SetUp, such as no running card stack, skips loading the module.
  if (HasFatalFailure()) return;
  // RTLD_NOLOAD only asks whether the module is already in this process without loading it; a miss
  // means the module's session will be new, and the extra handle is closed at once.
  void* loaded = dlopen(QVL_SCRIPTED_MODULE, RTLD_NOW | RTLD_NOLOAD);
  fresh_session_ = loaded == nullptr;
  if (loaded != nullptr) dlclose(loaded);

  // The settings path is set before the browser loads the module.
  setenv("QVLATM_SETTINGS", QVL_SAMPLE_SETTINGS, 1);
  browser_ = std::make_unique<npapi_host::Browser>(QVL_SCRIPTED_MODULE);
  ASSERT_TRUE(browser_->loaded()) << browser_->load_error();
  auto entry = reinterpret_cast<ScriptedPromptsEntry>(browser_->Symbol(kScriptedPromptsEntry));
  ASSERT_NE(entry, nullptr) << "not the scripted module";
  user_ = entry();
  user_->Reset();
  user_->set_card_hook([this](UserAction move) {
    EXPECT_TRUE(move == UserAction::kInsertCard ? InsertCard() : PullCard());
  });
  page_ = &browser_->Open(kBankPage);
}

void PluginOnCardStack::TearDown() {
  // The module outlives the test: nothing of the test stays in it.
  if (user_ != nullptr) user_->Reset();
  // SetUp may have stopped before the browser was created.
  if (browser_ == nullptr) return;
  browser_->Shutdown();
  EXPECT_TRUE(browser_->violations().empty()) << testing::PrintToString(browser_->violations());
  browser_.reset();
}

Outcome PluginOnCardStack::Call(std::string_view name, const std::vector<std::string>& args) {
  std::vector<ScriptValue> values;
  // Every argument is passed to the page as a string value.
  for (const std::string& arg : args) values.push_back(ScriptValue::String(arg));
  return page().Call(name, values);
}

Outcome PluginOnCardStack::Get(std::string_view name) {
  return page().Get(name);
}

void PluginOnCardStack::Set(std::string_view name, const std::string& text) {
  EXPECT_TRUE(page().Set(name, ScriptValue::String(text))) << name;
}

void PluginOnCardStack::ChooseReader(const char* reader_type) {
  // Each step must return 0, and the first reader listed must be the emulator's before its name is
  // set and the reader type chosen.
  ASSERT_EQ(Call("ConnectDriver"), Int(0));
  ASSERT_EQ(Call("ListReadersName"), Int(0));
  ASSERT_EQ(Get("Reader0"), Text(fisc_sim::kDefaultReader));
  Set("ReaderName", fisc_sim::kDefaultReader);
  ASSERT_EQ(Call("SetReaderType", {reader_type}), Int(0));
}

void PluginOnCardStack::ConnectCard(const char* reader_type) {
  ChooseReader(reader_type);
  // A fatal failure inside ChooseReader only returns from that helper, so it is checked here
  // before connecting.
  if (HasFatalFailure()) return;
  ASSERT_EQ(Call("ConnectCard"), Int(0)) << Get("ErrorInfo").ToString();
  // Drops the connection's exchanges so the test's log starts after ConnectCard.
  TakeExchanges();
}

}  // namespace qvl::e2e
