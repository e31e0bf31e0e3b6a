// The card session the in-process control reaches in these tests (the
// module would create it at load), and a container set up on a private
// registry store with the control linked in.
#pragma once

#include <memory>
#include <string>

#include "container.h"
#include "engine/card_session.h"
#include "scripted_pcsc.h"

namespace qvl::activex_test {

inline constexpr const char kBankDomain[] = "bank.example";
inline constexpr const char kBankPage[] = "https://atm.bank.example/transfer";

// The PC/SC script the session answers from.
testing_support::ScriptedPcsc& TestPcsc();
// Gives the process a fresh session and script (no control may be alive).
void ResetTestSession();

// A registry store in a fresh temporary folder, named by QVLATM_REGISTRY
// while it lives, and a container that serves this program as the module.
class TestContainer {
 public:
  TestContainer();
  ~TestContainer();
  activex_container::Container& container() { return *container_; }
  const std::string& registry_path() const { return registry_path_; }
  const std::string& folder() const { return folder_; }
  // Registers the in-process control; creates one on a page.
  void Register();
  std::unique_ptr<activex_container::Control> Create(
      const std::string& page_url,
      activex_container::MonikerMode mode = activex_container::MonikerMode::kDisplayName);

 private:
  std::string folder_;
  std::string registry_path_;
  std::unique_ptr<activex_container::Container> container_;
};

}  // namespace qvl::activex_test
