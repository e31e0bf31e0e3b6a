// The real plug-in module in the test container, over the real pcscd and
// the virtual card in "Virtual PCD 00 00" (scripts/card-stack start).
#include <gtest/gtest.h>

#include <climits>

#include "container_on_card_stack.h"

namespace qvl::activex_container {
namespace {

constexpr const char kReader[] = "Virtual PCD 00 00";
constexpr const char kClsidKey[] = "CLSID\\{5E0C2B7A-9D41-4F63-8A27-C1B4D6E9F302}";

class ActiveXOnCardStack : public ContainerOnCardStack {
 protected:
  void SetUp() override { SetUpContainer(QVL_MODULE, QVL_TEST_SETTINGS); }

  // The page steps before the card: driver, readers, reader name and type.
  static void ChooseReader(const Control& page) {
    ASSERT_EQ(page.Call("ConnectDriver").value, ScriptValue(0));
    ASSERT_EQ(page.Call("ListReadersName").value, ScriptValue(0));
    ASSERT_EQ(page.Get("Reader0").value, ScriptValue(kReader));
    ASSERT_TRUE(page.Put("ReaderName", kReader).ok());
    ASSERT_EQ(page.Call("SetReaderType", {"1"}).value, ScriptValue(0));
  }
};

TEST_F(ActiveXOnCardStack, ModuleRegistersItsRealPathAndUnregisters) {
  char module[PATH_MAX];
  // realpath gives the absolute path with links resolved, the form the registration is checked
  // against.
  ASSERT_NE(realpath(QVL_MODULE, module), nullptr);
  const auto clsid = container_->ClassOf(kProgId);
  ASSERT_TRUE(clsid);
  EXPECT_EQ(container_->ModuleOf(*clsid), std::string(module));

  ASSERT_EQ(container_->UnregisterModule(QVL_MODULE), S_OK);
  // A separate RegistryStore loaded from registry_ checks the keys apart from the container's own
  // lookups.
  RegistryStore store;
  ASSERT_TRUE(store.Load(registry_, nullptr));
  // The shared CLSID root remains; only this control's class key and both ProgID keys must go.
  EXPECT_TRUE(store.KeyExists("CLSID"));
  EXPECT_FALSE(store.KeyExists(kClsidKey));
  EXPECT_FALSE(store.KeyExists("QuorvelATM.QuorvelATM"));
  EXPECT_FALSE(store.KeyExists("QuorvelATM.QuorvelATM.1"));
  EXPECT_FALSE(container_->ClassOf(kProgId));
}

TEST_F(ActiveXOnCardStack, ConnectCardOnTheBankPageOnly) {
  // Three pages on one container. Only the https page on the bank host may connect. A file URL
  // whose path names the bank domain is refused with 5004, as is another host that names it only
  // in its query.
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
  // GetAtmCode with three arguments returns 0 and leaves the success text in ErrorInfo.
  EXPECT_EQ(page->Call("GetAtmCode", {"a", "b", "c"}).value, ScriptValue(0));
  EXPECT_EQ(page->Get("ErrorInfo").value, ScriptValue("Command successful. (0)"));
  EXPECT_EQ(page->Call("CheckCardInsert").value, ScriptValue(0));
  // Member 0x24 is reached by its dispatch id: a put of "N" is accepted, yet reading it still
  // gives "Y".
  EXPECT_EQ(page->Invoke(0x24, DISPATCH_PROPERTYGET).value, ScriptValue("Y"));
  EXPECT_TRUE(page->Invoke(0x24, DISPATCH_PROPERTYPUT, {"N"}).ok());
  EXPECT_EQ(page->Invoke(0x24, DISPATCH_PROPERTYGET).value, ScriptValue("Y"));
  EXPECT_EQ(page->Call("DisconnectDriver").value, ScriptValue(0));
}

}  // namespace
}  // namespace qvl::activex_container
