// Deployment values read from one INI file. A missing file or a malformed
// value never stops the module from loading: the value stays empty and what
// needs it fails closed later.
#pragma once

#include <string>
#include <vector>

namespace qvl {

struct Settings {
  std::string bank_domain;          // host name of the bank's pages
  std::string home_issuer_bank_no;  // 8 ASCII digits
  std::string fixed_key;            // 16 characters
  std::string key_char_table;       // 1,000 characters from 0-9 and A-Y

  // What was wrong with the file, for a support engineer; names keys, never
  // their values.
  std::vector<std::string> problems;

  // Reads the file at path; validates the form of each value.
  static Settings Load(const std::string& path);
  // The file named by QVLATM_SETTINGS, or the one fixed at build time; what
  // is wrong with it goes to the log by key name.
  static Settings LoadDeployed();
  static std::string DeployedPath();
};

inline constexpr const char* kSettingsGroup = "Deployment";
inline constexpr const char* kSettingsEnv = "QVLATM_SETTINGS";

}  // namespace qvl
