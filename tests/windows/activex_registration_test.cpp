// The control's registration in the real registry, under a classes root of
// the test's own: this program stands for the module (it carries the
// module's type library resource). Registered, a script host finds the
// class by ProgID, its server and its type library; unregistered, nothing
// of the control remains.
#include <gtest/gtest.h>

#include <string>

#include "hosts/activex/identifiers.h"
#include "hosts/activex/registration.h"

namespace qvl::activex {
namespace {

constexpr const char kRoot[] = "HKEY_CURRENT_USER\\Software\\QvlRegistrationTest\\Classes";

class WinRegistration : public ::testing::Test {
 protected:
  void TearDown() override { RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\QvlRegistrationTest"); }

  static void Read(const std::function<void(RegistryStore&)>& look) {
    std::string error;
    ASSERT_TRUE(EditRegistry(kRoot, look, &error)) << error;
  }
};

TEST_F(WinRegistration, RegistersTheClassItsServerAndItsTypeLibrary) {
  const std::string module = ModulePath();
  ASSERT_NE(module.find("activex_registration_tests.exe"), std::string::npos) << module;
  ASSERT_EQ(RegisterServer(kRoot, module), S_OK);
  const std::string clsid = GuidText(CLSID_QuorvelATM);
  const std::string libid = GuidText(LIBID_QUORVELATMLib);
  Read([&](RegistryStore& store) {
    EXPECT_EQ(store.GetValue(std::string(kVersionIndependentProgId) + "\\CLSID"), clsid);
    EXPECT_EQ(store.GetValue(std::string(kProgId) + "\\CLSID"), clsid);
    EXPECT_EQ(store.GetValue("CLSID\\" + clsid + "\\InprocServer32"), module);
    EXPECT_EQ(store.GetValue("CLSID\\" + clsid + "\\InprocServer32", "ThreadingModel"),
              "Apartment");
    EXPECT_EQ(store.GetValue("TypeLib\\" + libid + "\\1.0\\409\\win64"), module);
    EXPECT_EQ(store.GetValue("TypeLib\\" + libid + "\\1.0\\HELPDIR"), Folder(module));
    EXPECT_EQ(store.GetValue("Interface\\" + GuidText(IID_IQuorvelATM) + "\\TypeLib"), libid);
  });
}

TEST_F(WinRegistration, UnregisteringLeavesNothingOfTheControl) {
  ASSERT_EQ(RegisterServer(kRoot, ModulePath()), S_OK);
  ASSERT_EQ(UnregisterServer(kRoot), S_OK);
  Read([&](RegistryStore& store) {
    EXPECT_FALSE(store.KeyExists(kProgId));
    EXPECT_FALSE(store.KeyExists(kVersionIndependentProgId));
    EXPECT_TRUE(store.SubKeys("CLSID").empty());
    EXPECT_TRUE(store.SubKeys("TypeLib").empty());
    EXPECT_TRUE(store.SubKeys("Interface").empty());
  });
  // Twice is harmless.
  EXPECT_EQ(UnregisterServer(kRoot), S_OK);
}

TEST_F(WinRegistration, AModuleWithoutTheTypeLibraryIsNotRegistered) {
  wchar_t system[MAX_PATH];
  GetSystemDirectoryW(system, MAX_PATH);
  std::string kernel;
  for (const wchar_t* c = system; *c != L'\0'; ++c) kernel += static_cast<char>(*c);
  kernel += "\\kernel32.dll";
  EXPECT_EQ(RegisterServer(kRoot, kernel), SELFREG_E_TYPELIB);
  Read([&](RegistryStore& store) { EXPECT_TRUE(store.SubKeys("CLSID").empty()); });
}

TEST_F(WinRegistration, AnUnusableRootIsAClassError) {
  EXPECT_EQ(RegisterServer("HKEY_NOWHERE\\Classes", ModulePath()), SELFREG_E_CLASS);
}

}  // namespace
}  // namespace qvl::activex
