// The control's registry store on the real registry, under a root of the
// test's own below the user's hive: keys, string values and default
// values, lookups without regard to letter case, whole trees removed, and
// an unknown hive refused.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "hosts/activex/win/registry_store.h"

namespace qvl::com {
namespace {

// All writes go below this key in the current user's hive. TearDown removes its
// Software\QvlStoreTest parent, so each test starts with an empty tree.
constexpr const char kRoot[] = "HKEY_CURRENT_USER\\Software\\QvlStoreTest\\Classes";

class WinRegistryStore : public ::testing::Test {
 protected:
  // RegDeleteTreeW removes the key with all its subkeys and values, and it runs even after a
  // failed test.
  void TearDown() override { RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\QvlStoreTest"); }

  // Runs the edit and expects it to take.
  static void Edit(const std::function<void(RegistryStore&)>& edit) {
    std::string error;
    EXPECT_TRUE(EditRegistry(kRoot, edit, &error)) << error;
  }
};

TEST_F(WinRegistryStore, WritesKeysAndValuesAndReadsThemBack) {
  Edit([](RegistryStore& store) {
    // An empty value name writes the key's default value, which GetValue reads when given a path
    // alone.
    store.SetValue("Prog.Id\\CLSID", "", "{5E0C2B7A-9D41-4F63-8A27-C1B4D6E9F302}");
    store.SetValue("CLSID\\{X}\\InprocServer32", "ThreadingModel", "Apartment");
    store.SetValue("CLSID\\{X}\\InprocServer32", "", "C:\\dir\\npQVLATM.dll");
    store.CreateKey("CLSID\\{X}\\Control");
  });
  Edit([](RegistryStore& store) {
    // These paths and value names differ in letter case from the ones written, so lookups match
    // regardless of case.
    EXPECT_EQ(store.GetValue("prog.id\\clsid"), "{5E0C2B7A-9D41-4F63-8A27-C1B4D6E9F302}");
    EXPECT_EQ(store.GetValue("CLSID\\{x}\\InprocServer32", "threadingmodel"), "Apartment");
    // A missing value is nullopt, which is distinct from an empty string.
    EXPECT_EQ(store.GetValue("CLSID\\{X}\\InprocServer32", "Missing"), std::nullopt);
    EXPECT_TRUE(store.KeyExists("CLSID\\{X}\\Control"));
    EXPECT_TRUE(store.Values("CLSID\\{X}\\Control").empty());
    // The two subkeys are InprocServer32 and Control.
    const auto subkeys = store.SubKeys("CLSID\\{X}");
    EXPECT_EQ(subkeys.size(), 2u);
    const auto values = store.Values("CLSID\\{X}\\InprocServer32");
    ASSERT_EQ(values.size(), 2u);
    for (const auto& [name, data] : values) {
      // Values lists the default value with an empty name beside the named one.
      EXPECT_EQ(data, name.empty() ? "C:\\dir\\npQVLATM.dll" : "Apartment") << name;
    }
  });
}

TEST_F(WinRegistryStore, DeleteTreeLeavesNothingOfTheKey) {
  Edit([](RegistryStore& store) {
    store.SetValue("CLSID\\{X}\\InprocServer32", "", "module");
    store.SetValue("CLSID\\{Other}", "", "kept");
  });
  Edit([](RegistryStore& store) {
    // A lower-case path deletes the key written as CLSID\{X}, along with its InprocServer32
    // subkey, while its sibling stays.
    store.DeleteTree("clsid\\{x}");
    store.DeleteTree("CLSID\\{Never}");  // absent: nothing to do, no failure
  });
  Edit([](RegistryStore& store) {
    EXPECT_FALSE(store.KeyExists("CLSID\\{X}"));
    EXPECT_EQ(store.GetValue("CLSID\\{Other}"), "kept");
    EXPECT_EQ(store.SubKeys("CLSID").size(), 1u);
  });
}

TEST_F(WinRegistryStore, TextBeyondAsciiSurvives) {
  Edit([](RegistryStore& store) { store.SetValue("Key", "", "C:\\使用者\\模組.dll"); });
  // The UTF-8 path comes back unchanged after going through the registry.
  Edit([](RegistryStore& store) { EXPECT_EQ(store.GetValue("Key"), "C:\\使用者\\模組.dll"); });
}

TEST_F(WinRegistryStore, AnUnknownHiveIsRefusedWithAReason) {
  std::string error;
  bool ran = false;
  // The hive is checked before the callback runs, and the error text names the hive it refused.
  EXPECT_FALSE(EditRegistry(
      "HKEY_NOWHERE\\Software\\Classes", [&](RegistryStore&) { ran = true; }, &error));
  EXPECT_FALSE(ran);
  EXPECT_NE(error.find("HKEY_NOWHERE"), std::string::npos) << error;
}

TEST_F(WinRegistryStore, TheDefaultRootIsOneOfTheClassesRoots) {
  // The path is compared with the two classes-root constants rather than a fixed value, so the
  // test passes for either choice.
  const std::string root = RegistryStore::DefaultPath();
  EXPECT_TRUE(root == kUserClassesRoot || root == kMachineClassesRoot) << root;
}

}  // namespace
}  // namespace qvl::com
