// Deployment values: the bank's domain, the home issuer and the key
// material that are settings, not code. The platform reads them from a
// file (platform/settings_file.h); a missing or malformed value stays empty
// and what needs it fails closed later.
#pragma once

#include <string>
#include <vector>

namespace qvl {

struct Settings {
  std::string bank_domain;          // the bank's pages: host name[:port] (engine/bank_domain.h)
  std::string home_issuer_bank_no;  // 8 ASCII digits
  std::string fixed_key;            // 16 characters
  std::string key_char_table;       // 1,000 characters from 0-9 and A-Y

  // What was wrong with the file, for a support engineer; names keys, never
  // their values.
  std::vector<std::string> problems;
};

}  // namespace qvl
