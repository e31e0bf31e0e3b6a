/*
 * Holds one card session for the whole process, together with its scripted PC/SC source, for the
 * in-process control to reach, and builds each test's container. Process() creates the pair on
 * first use; ResetTestSession replaces the script and destroys the old session before building a
 * new one on it. TestContainer names a store in a new temporary folder through the registry
 * variable and links this program's exports in as the module. On destruction it drops the
 * container before unsetting the variable and removing the folder.
 */
#include "test_process.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "hosts/activex/com/registry_store.h"
#include "hosts/activex/module_exports.h"
#include "hosts/activex/registration.h"
#include "hosts/process_session.h"

namespace qvl {
namespace {

struct TestProcess {
  testing_support::ScriptedPcsc pcsc;
  std::optional<CardSession> session;

  void Fresh() {
    pcsc = testing_support::ScriptedPcsc();
    Settings settings;
    settings.bank_domain = activex_test::kBankDomain;
    session.reset();
    session.emplace(SessionPorts{.pcsc = &pcsc}, settings);
  }
};

TestProcess& Process() {
  // Allocated once and never deleted, so the session is not destroyed at exit.
  static TestProcess* process = [] {
    auto* p = new TestProcess;
    p->Fresh();
    return p;
  }();
  return *process;
}

}  // namespace

CardSession& ProcessSession() {
  return *Process().session;
}

namespace activex_test {

testing_support::ScriptedPcsc& TestPcsc() {
  return Process().pcsc;
}

void ResetTestSession() {
  Process().Fresh();
}

TestContainer::TestContainer() {
  char* folder = g_dir_make_tmp("activex-test-XXXXXX", nullptr);
  folder_ = folder;
  g_free(folder);
  registry_path_ = folder_ + "/registry.ini";
  // The overwrite flag replaces any value a previous container left, so DefaultPath names this
  // folder's store.
  setenv(com::kRegistryEnv, registry_path_.c_str(), 1);
  container_ = std::make_unique<activex_container::Container>(registry_path_);
  container_->UseLinkedModule(activex::ModulePath(), {&DllGetClassObject, &DllCanUnloadNow,
                                                      &DllRegisterServer, &DllUnregisterServer});
}

TestContainer::~TestContainer() {
  container_.reset();
  unsetenv(com::kRegistryEnv);
  std::filesystem::remove_all(folder_);
}

void TestContainer::Register() {
  ASSERT_EQ(container_->RegisterModule(activex::ModulePath()), com::S_OK);
}

std::unique_ptr<activex_container::Control> TestContainer::Create(
    const std::string& page_url, activex_container::MonikerMode mode) {
  std::string error;
  auto control = container_->Create("QuorvelATM.QuorvelATM", page_url, &error, mode);
  EXPECT_NE(control, nullptr) << error;
  return control;
}

}  // namespace activex_test
}  // namespace qvl
