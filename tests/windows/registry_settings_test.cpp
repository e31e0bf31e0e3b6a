// The deployment settings from the registry under Wine: the values as in
// settings.ini, the same checks and problems as the settings file, and
// problems that name keys, never values.
#include "platform/win/registry_settings.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/win/wide_text.h"

namespace qvl {
namespace {

// Passes the KeyCharTable check by construction: 1000 characters, all '7', which lies in 0-9.
const std::string kTable(1000, '7');

// A key of the test's own under HKCU, removed again at the end.
class RegistryKey {
 public:
  // Any tree left under the path by an earlier run is deleted before the create, so each test
  // starts from an empty key. A failed create is only an EXPECT, so later SetText and SetNumber
  // calls would fail their own ASSERTs.
  RegistryKey(HKEY root, std::wstring path) : root_(root), path_(std::move(path)) {
    RegDeleteTreeW(root_, path_.c_str());
    EXPECT_EQ(RegCreateKeyExW(root_, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_,
                              nullptr),
              ERROR_SUCCESS);
  }
  // The handle is closed before the whole tree is deleted, so a test leaves nothing under the
  // root.
  ~RegistryKey() {
    RegCloseKey(key_);
    RegDeleteTreeW(root_, path_.c_str());
  }
  // With terminated false the byte count leaves out the wide null, so the REG_SZ is stored
  // unterminated. For example, "00812345" is stored as 16 bytes instead of 18.
  void SetText(const char* name, const std::string& value, bool terminated = true) {
    const std::wstring wide = WideFromUtf8(value);
    const DWORD bytes = static_cast<DWORD>((wide.size() + (terminated ? 1 : 0)) * sizeof(wchar_t));
    ASSERT_EQ(RegSetValueExW(key_, WideFromUtf8(name).c_str(), 0, REG_SZ,
                             reinterpret_cast<const BYTE*>(wide.c_str()), bytes),
              ERROR_SUCCESS);
  }
  // Stores a REG_DWORD where the loader expects text, giving it a value of the wrong type.
  void SetNumber(const char* name, DWORD value) {
    ASSERT_EQ(RegSetValueExW(key_, WideFromUtf8(name).c_str(), 0, REG_DWORD,
                             reinterpret_cast<const BYTE*>(&value), sizeof value),
              ERROR_SUCCESS);
  }
  const std::wstring& path() const { return path_; }

 private:
  HKEY root_;
  std::wstring path_;
  HKEY key_ = nullptr;
};

constexpr const wchar_t* kTestKey = L"Software\\QuorvelTest\\Settings";

// Each of the four values passes its check, so a test that spoils one of them expects exactly one
// problem.
void SetGood(RegistryKey& key) {
  key.SetText("BankDomain", "bank.example");
  key.SetText("HomeIssuerBankNo", "00812345");
  key.SetText("FixedKey", "m4tr8vkq2zxw7hpa");
  key.SetText("KeyCharTable", kTable);
}

// The last argument is the name problems use for the key, as the missing-key test shows.
Settings Load() {
  return LoadRegistrySettings(HKEY_CURRENT_USER, kTestKey, "the test key");
}

TEST(RegistrySettings, ReadsEveryValue) {
  RegistryKey key(HKEY_CURRENT_USER, kTestKey);
  SetGood(key);
  const Settings settings = Load();
  EXPECT_EQ(settings.bank_domain, "bank.example");
  EXPECT_EQ(settings.home_issuer_bank_no, "00812345");
  EXPECT_EQ(settings.fixed_key, "m4tr8vkq2zxw7hpa");
  EXPECT_EQ(settings.key_char_table, kTable);
  EXPECT_TRUE(settings.problems.empty());
}

// No RegistryKey here: the tree is deleted directly, so the whole key is absent rather than just
// one value.
TEST(RegistrySettings, AMissingKeyIsOneProblemByName) {
  RegDeleteTreeW(HKEY_CURRENT_USER, kTestKey);
  const Settings settings = Load();
  EXPECT_EQ(settings.problems, std::vector<std::string>{"the test key cannot be read"});
  EXPECT_TRUE(settings.bank_domain.empty());
}

// A case with missing set deletes the value; otherwise it stores text, or a REG_DWORD when text is
// nullopt.
struct BadValue {
  const char* name;
  std::optional<std::string> text;  // none: a number in its place
  bool missing;
  std::string problem;
};

class RegistrySettingsBadValue : public testing::TestWithParam<BadValue> {};

TEST_P(RegistrySettingsBadValue, LeavesItsSettingEmptyAndNamesItsKeyOnly) {
  RegistryKey key(HKEY_CURRENT_USER, kTestKey);
  SetGood(key);
  const BadValue& bad = GetParam();
  if (bad.missing) {
    RegDeleteKeyValueW(HKEY_CURRENT_USER, kTestKey, WideFromUtf8(bad.name).c_str());
  } else if (bad.text) {
    key.SetText(bad.name, *bad.text);
  } else {
    key.SetNumber(bad.name, 12345678);
  }
  const Settings settings = Load();
  ASSERT_EQ(settings.problems, std::vector<std::string>{bad.problem});
  // The check that the problem does not repeat the bad text is skipped for empty text, since
  // find("") returns 0 in any string.
  if (bad.text && !bad.text->empty()) {
    EXPECT_EQ(settings.problems[0].find(*bad.text), std::string::npos);
  }
  // Only the setting under test comes back empty; the good values around it still load.
  EXPECT_EQ(settings.home_issuer_bank_no.empty(), std::string(bad.name) == "HomeIssuerBankNo");
  EXPECT_EQ(settings.fixed_key.empty(), std::string(bad.name) == "FixedKey");
}

// Sample cases: 12345678 stored as a number is "not 8 digits", a 'Z' falls outside A-Y, and port 0
// is refused.
INSTANTIATE_TEST_SUITE_P(
    Values, RegistrySettingsBadValue,
    testing::Values(
        BadValue{"FixedKey", std::nullopt, true, "FixedKey is missing"},
        BadValue{"FixedKey", "short-secret", false, "FixedKey is not 16 printable characters"},
        BadValue{"HomeIssuerBankNo", std::nullopt, false, "HomeIssuerBankNo is not 8 digits"},
        BadValue{"HomeIssuerBankNo", "0081234X", false, "HomeIssuerBankNo is not 8 digits"},
        BadValue{"KeyCharTable", std::string(999, '7') + "Z", false,
                 "KeyCharTable is not 1000 characters from 0-9 and A-Y"},
        BadValue{"BankDomain", "bank.example/", false,
                 "BankDomain is not a host name, optionally with :port"},
        BadValue{"BankDomain", "bank.example:0", false,
                 "BankDomain is not a host name, optionally with :port"}));

// The 16 stored bytes carry no null, yet all 8 characters must come back.
TEST(RegistrySettings, AValueStoredWithoutItsTerminatorReadsWhole) {
  RegistryKey key(HKEY_CURRENT_USER, kTestKey);
  SetGood(key);
  key.SetText("HomeIssuerBankNo", "00812345", /*terminated=*/false);
  EXPECT_EQ(Load().home_issuer_bank_no, "00812345");
}

// What a bank's installer writes: the values of the sample settings.ini
// under HKLM, which the deployed module reads.
TEST(RegistrySettings, TheDeployedKeyHoldsTheSampleValues) {
  // A line is kept when it is non-empty, does not start with '#' and has an '='. The name is
  // everything before the first '=', with no trimming, and a later duplicate overwrites an earlier
  // one.
  std::map<std::string, std::string> sample;
  std::ifstream file(QVL_SAMPLE_SETTINGS);
  for (std::string line; std::getline(file, line);) {
    const size_t equals = line.find('=');
    if (!line.empty() && line[0] != '#' && equals != std::string::npos) {
      sample[line.substr(0, equals)] = line.substr(equals + 1);
    }
  }
  // The constructor deletes any existing tree under kSettingsKey in HKLM, and the destructor
  // deletes it again.
  RegistryKey key(HKEY_LOCAL_MACHINE, kSettingsKey);
  for (const auto& [name, value] : sample) key.SetText(name.c_str(), value);
  const Settings settings = LoadDeployedSettings();
  EXPECT_TRUE(settings.problems.empty());
  EXPECT_EQ(settings.bank_domain, sample["BankDomain"]);
  EXPECT_EQ(settings.home_issuer_bank_no, sample["HomeIssuerBankNo"]);
  EXPECT_EQ(settings.fixed_key, sample["FixedKey"]);
  EXPECT_EQ(settings.key_char_table, sample["KeyCharTable"]);
}

}  // namespace
}  // namespace qvl
