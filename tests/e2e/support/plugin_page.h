// The test variant of the plug-in module in the test browser, on a bank page,
// over the card stack: the page script is the test, the user at the screen
// is the module's scripted user, and moving the card is the card emulator's
// pull and insert.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "card_stack.h"
#include "npapi_host.h"
#include "ui/scripted/scripted_prompts.h"

namespace qvl::e2e {

inline constexpr const char kBankPage[] = "https://atm.bank.example/tellaro/index.html";

// What a page script gets back from a call or a property read.
npapi_host::Outcome Int(int32_t n);
npapi_host::Outcome Text(std::string text);

class PluginOnCardStack : public CardStackFixture {
 protected:
  void SetUp() override;
  void TearDown() override;

  npapi_host::Page& page() { return *page_; }
  ScriptedPrompts& user() { return *user_; }
  // The module's card session lives as long as the process: only the first
  // test of a process starts on a new one (ctest runs each test in a process
  // of its own).
  bool fresh_session() const { return fresh_session_; }

  npapi_host::Outcome Call(std::string_view name, const std::vector<std::string>& args = {});
  npapi_host::Outcome Get(std::string_view name);
  void Set(std::string_view name, const std::string& text);

  // The page's steps before the card: driver, readers, the virtual reader
  // chosen, the reader type set.
  void ChooseReader(const char* reader_type = "1");
  // ChooseReader, then the card connected; the log is emptied afterwards.
  void ConnectCard(const char* reader_type = "1");

 private:
  std::unique_ptr<npapi_host::Browser> browser_;
  npapi_host::Page* page_ = nullptr;
  ScriptedPrompts* user_ = nullptr;
  bool fresh_session_ = false;
};

}  // namespace qvl::e2e
