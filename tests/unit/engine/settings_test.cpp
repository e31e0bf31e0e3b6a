/*
 * Loads the [Deployment] settings file through LoadSettings and LoadDeployedSettings. It checks
 * which values are accepted, that a bad value stays empty and is reported by key name only, and
 * that problems reach stderr once each without any text from the file. Each test writes its body
 * to a per-process temporary file that TearDown removes. kSettingsEnv points LoadDeployedSettings
 * at a file and is unset after each use.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/settings_file.h"

namespace qvl {
namespace {

class SettingsFile : public testing::Test {
 protected:
  std::string Write(const std::string& body) {
    // The temporary ofstream truncates, writes and closes the file before the path is returned, so
    // the loader sees the whole body.
    std::ofstream(path_) << body;
    return path_;
  }
  void TearDown() override { unlink(path_.c_str()); }
  // The process id keeps test runs that overlap from sharing one file.
  std::string path_ = testing::TempDir() + "settings_" + std::to_string(getpid()) + ".ini";
};

const std::string kTable(1000, 'Y');

TEST_F(SettingsFile, ReadsEveryValidValue) {
  const Settings s =
      LoadSettings(Write("[Deployment]\nBankDomain=bank.example\n"
                         "HomeIssuerBankNo=00812345\nFixedKey=m4tr8vkq2zxw7hpa\n"
                         "KeyCharTable=" +
                         kTable + "\n"));
  EXPECT_EQ(s.bank_domain, "bank.example");
  EXPECT_EQ(s.home_issuer_bank_no, "00812345");
  EXPECT_EQ(s.fixed_key, "m4tr8vkq2zxw7hpa");
  EXPECT_EQ(s.key_char_table, kTable);
  // All four keys are well formed, so no problem is collected.
  EXPECT_TRUE(s.problems.empty());
}

struct BadValue {
  std::string line;
  const char* key;
};

class SettingsRejects : public SettingsFile, public testing::WithParamInterface<BadValue> {};

TEST_P(SettingsRejects, MalformedValueStaysEmptyAndIsReported) {
  // The file holds only the bad line, so the other keys are absent and all four values must be
  // empty.
  const Settings s = LoadSettings(Write("[Deployment]\n" + GetParam().line + "\n"));
  EXPECT_TRUE(s.bank_domain.empty() && s.home_issuer_bank_no.empty() && s.fixed_key.empty() &&
              s.key_char_table.empty());
  bool named = false;
  for (const auto& p : s.problems) {
    // rfind at position 0 tests that the problem text begins with the key name.
    named |= p.rfind(GetParam().key, 0) == 0;
    // A problem names the key, never the value.
    EXPECT_EQ(p.find("zzzz"), std::string::npos) << p;
  }
  EXPECT_TRUE(named);
}

// HomeIssuerBankNo must be exactly eight digits, and FixedKey is refused at 9 and at 19
// characters. KeyCharTable is refused at 4 characters and also for the 1000-character 'Z' then 999
// 'A', so a right length alone is not enough. BankDomain refuses a leading dot, a path, or a port
// that is non-numeric, 0, signed, zero-led, above 65535 or empty.
INSTANTIATE_TEST_SUITE_P(Cases, SettingsRejects,
                         testing::Values(BadValue{"HomeIssuerBankNo=0081234", "HomeIssuerBankNo"},
                                         BadValue{"HomeIssuerBankNo=0081234a", "HomeIssuerBankNo"},
                                         BadValue{"HomeIssuerBankNo=008123456", "HomeIssuerBankNo"},
                                         BadValue{"FixedKey=zzzzshort", "FixedKey"},
                                         BadValue{"FixedKey=zzzz567890123456789", "FixedKey"},
                                         BadValue{"KeyCharTable=zzzz", "KeyCharTable"},
                                         BadValue{"KeyCharTable=Z" + std::string(999, 'A'),
                                                  "KeyCharTable"},
                                         BadValue{"BankDomain=.bank.example", "BankDomain"},
                                         BadValue{"BankDomain=bank.example/zzzz", "BankDomain"},
                                         BadValue{"BankDomain=bank.example:zzzz", "BankDomain"},
                                         BadValue{"BankDomain=zzzz.example:0", "BankDomain"},
                                         BadValue{"BankDomain=zzzz.example:08443", "BankDomain"},
                                         BadValue{"BankDomain=zzzz.example:65536", "BankDomain"},
                                         BadValue{"BankDomain=zzzz.example:-1", "BankDomain"},
                                         BadValue{"BankDomain=zzzz.example:+8443", "BankDomain"},
                                         BadValue{"BankDomain=zzzz.example:", "BankDomain"},
                                         BadValue{"BankDomain=zzzz.example:+443", "BankDomain"}));

TEST_F(SettingsFile, BankDomainMayNameTheBanksPort) {
  // A port from 1 to 65535, written plainly, stays part of bank_domain.
  EXPECT_EQ(LoadSettings(Write("[Deployment]\nBankDomain=bank.example:8443\n")).bank_domain,
            "bank.example:8443");
}

TEST_F(SettingsFile, MissingFileLoadsEmpty) {
  const Settings s = LoadSettings("/nonexistent/quorvel/settings.ini");
  EXPECT_TRUE(s.bank_domain.empty());
  // An unreadable file yields empty values and at least one problem.
  EXPECT_FALSE(s.problems.empty());
}

TEST_F(SettingsFile, EnvironmentNamesTheDeployedFile) {
  setenv(kSettingsEnv, Write("[Deployment]\nBankDomain=other.example\n").c_str(), 1);
  EXPECT_EQ(LoadDeployedSettings().bank_domain, "other.example");
  // Cleared so later tests load the file they name, not this one.
  unsetenv(kSettingsEnv);
}

// What is wrong with the deployed file reaches the log once per problem,
// by key name or file, never with a line or a value of the file.
TEST_F(SettingsFile, ProblemsAreLoggedOnceWithoutALineOrValue) {
  struct Case {
    const char* what;
    std::string body;
    std::vector<std::string> logged;
  };
  // The first case lacks HomeIssuerBankNo, so it is reported as missing beside the two malformed
  // keys. The second case's line without '=' is reported against the file as a whole.
  const Case cases[] = {
      {"malformed values",
       "[Deployment]\nBankDomain=bank.example\nFixedKey=zzzzshort\nKeyCharTable=zzzz\n",
       {"settings: HomeIssuerBankNo is missing", "settings: FixedKey is not",
        "settings: KeyCharTable is not"}},
      {"a line without '='", "[Deployment]\nm4tr8vkq2zxw7hpa\n", {"is not a valid settings file"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    setenv(kSettingsEnv, Write(c.body).c_str(), 1);
    testing::internal::CaptureStderr();
    LoadDeployedSettings();
    const std::string log = testing::internal::GetCapturedStderr();
    unsetenv(kSettingsEnv);
    for (const std::string& line : c.logged) {
      const size_t at = log.find(line);
      EXPECT_NE(at, std::string::npos) << log;
      // A second match after the first would mean the problem was logged twice.
      EXPECT_EQ(log.find(line, at + 1), std::string::npos) << "logged twice: " << log;
    }
    EXPECT_EQ(log.find("zzzz"), std::string::npos) << log;
    // The rejected line's text must stay out of the log too.
    EXPECT_EQ(log.find("m4tr8vkq2zxw7hpa"), std::string::npos) << log;
  }
}

TEST(Settings, ShippedSampleIsComplete) {
  // QVL_SAMPLE_SETTINGS is a compile-time path to the shipped sample; it must load with no
  // problems, a 16-character key and a 1000-character table.
  const Settings s = LoadSettings(QVL_SAMPLE_SETTINGS);
  EXPECT_TRUE(s.problems.empty());
  EXPECT_EQ(s.fixed_key, "m4tr8vkq2zxw7hpa");
  EXPECT_EQ(s.key_char_table.size(), 1000u);
}

}  // namespace
}  // namespace qvl
