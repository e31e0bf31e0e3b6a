// The real plug-in module in the test container, over the real pcscd and
// the virtual card in "Virtual PCD 00 00" (scripts/card-stack start).
#include <glib.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "card_stack.h"
#include "container.h"
#include "hosts/activex/com/registry_store.h"

namespace qvl::activex_container {
namespace {

constexpr const char kReader[] = "Virtual PCD 00 00";
constexpr const char kProgId[] = "QuorvelATM.QuorvelATM";
constexpr const char kClsidKey[] = "CLSID\\{5E0C2B7A-9D41-4F63-8A27-C1B4D6E9F302}";

class ActiveXOnCardStack : public e2e::CardStackFixture {
 protected:
  void SetUp() override {
    CardStackFixture::SetUp();
    if (HasFatalFailure()) return;
    std::string error;
    char* folder = g_dir_make_tmp("activex-e2e-XXXXXX", nullptr);
    folder_ = folder;
    g_free(folder);
    registry_ = folder_ + "/registry.ini";
    setenv(kRegistryEnv, registry_.c_str(), 1);
    setenv("QVLATM_SETTINGS", QVL_TEST_SETTINGS, 1);
    container_ = std::make_unique<Container>(registry_);
    ASSERT_EQ(container_->RegisterModule(QVL_MODULE, &error), S_OK) << error;
  }
  void TearDown() override {
    container_.reset();
    unsetenv(kRegistryEnv);
    std::filesystem::remove_all(folder_);
  }

  std::unique_ptr<Control> Open(const std::string& page) {
    std::string error;
    auto control = container_->Create(kProgId, page, &error);
    EXPECT_NE(control, nullptr) << error;
    return control;
  }

  // The page steps before the card: driver, readers, reader name and type.
  static void ChooseReader(const Control& page) {
    ASSERT_EQ(page.Call("ConnectDriver").value, ScriptValue(0));
    ASSERT_EQ(page.Call("ListReadersName").value, ScriptValue(0));
    ASSERT_EQ(page.Get("Reader0").value, ScriptValue(kReader));
    ASSERT_TRUE(page.Put("ReaderName", kReader).ok());
    ASSERT_EQ(page.Call("SetReaderType", {"1"}).value, ScriptValue(0));
  }

  std::string folder_;
  std::string registry_;
  std::unique_ptr<Container> container_;
};

TEST_F(ActiveXOnCardStack, ModuleRegistersItsRealPathAndUnregisters) {
  char module[PATH_MAX];
  ASSERT_NE(realpath(QVL_MODULE, module), nullptr);
  const auto clsid = container_->ClassOf(kProgId);
  ASSERT_TRUE(clsid);
  EXPECT_EQ(container_->ModuleOf(*clsid), std::string(module));

  ASSERT_EQ(container_->UnregisterModule(QVL_MODULE), S_OK);
  RegistryStore store;
  ASSERT_TRUE(store.Load(registry_, nullptr));
  EXPECT_TRUE(store.KeyExists("CLSID"));
  EXPECT_FALSE(store.KeyExists(kClsidKey));
  EXPECT_FALSE(store.KeyExists("QuorvelATM.QuorvelATM"));
  EXPECT_FALSE(store.KeyExists("QuorvelATM.QuorvelATM.1"));
  EXPECT_FALSE(container_->ClassOf(kProgId));
}

TEST_F(ActiveXOnCardStack, ConnectCardOnTheBankPageOnly) {
  auto bank = Open("https://www.bank.example/atm");
  auto file = Open("file:///home/user/bank.example/atm.html");
  auto other = Open("https://evil.test/?next=bank.example");
  ChooseReader(*bank);
  for (const Control* refused : {file.get(), other.get()}) {
    EXPECT_EQ(refused->Call("ConnectCard").value, ScriptValue(5004));
    EXPECT_EQ(refused->Get("ErrorInfo").value, ScriptValue("IE Url No Support! (5004)"));
  }
  EXPECT_EQ(bank->Call("ConnectCard").value, ScriptValue(0));
  EXPECT_EQ(bank->Call("ReadBasicData").value, ScriptValue(0));
  // The card data read through one control is there for the others.
  EXPECT_EQ(other->Get("CardNo").value, bank->Get("CardNo").value);
  EXPECT_NE(bank->Get("CardNo").value, ScriptValue(""));
  EXPECT_EQ(bank->Call("DisconnectCard").value, ScriptValue(0));
  EXPECT_EQ(bank->Call("DisconnectDriver").value, ScriptValue(0));
}

TEST_F(ActiveXOnCardStack, MembersParticularToTheControl) {
  auto page = Open("https://www.bank.example/atm");
  ChooseReader(*page);
  EXPECT_EQ(page->Call("test").value, ScriptValue(0));
  EXPECT_EQ(page->Call("GetAtmCode", {"a", "b", "c"}).value, ScriptValue(0));
  EXPECT_EQ(page->Get("ErrorInfo").value, ScriptValue("Command successful. (0)"));
  EXPECT_EQ(page->Call("CheckCardInsert").value, ScriptValue(0));
  EXPECT_EQ(page->Invoke(0x24, DISPATCH_PROPERTYGET).value, ScriptValue("Y"));
  EXPECT_TRUE(page->Invoke(0x24, DISPATCH_PROPERTYPUT, {"N"}).ok());
  EXPECT_EQ(page->Invoke(0x24, DISPATCH_PROPERTYGET).value, ScriptValue("Y"));
  EXPECT_EQ(page->Call("DisconnectDriver").value, ScriptValue(0));
}

}  // namespace
}  // namespace qvl::activex_container
