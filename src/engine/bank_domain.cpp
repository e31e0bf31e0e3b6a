/*
 * Parses the bank domain setting, either "host" or "host:port", into a host and a port. The port
 * defaults to kDefaultHttpsPort, and the host must be a dotted name of ASCII letters, digits and
 * hyphens.
 */
#include "engine/bank_domain.h"

#include <algorithm>
#include <charconv>

namespace qvl {
namespace {

bool IsAsciiAlnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

bool IsDnsHostName(std::string_view name) {
  // Empty labels are rejected: a leading or trailing dot, or "..".
  if (name.empty() || name.size() > 253 || name.front() == '.' || name.back() == '.') return false;
  if (name.find("..") != std::string_view::npos) return false;
  return std::all_of(name.begin(), name.end(),
                     [](char c) { return IsAsciiAlnum(c) || c == '-' || c == '.'; });
}

std::optional<BankDomain> ParseBankDomain(std::string_view setting) {
  // The setting is split at the first colon: "bank.test:8443" gives port 8443, while "a:1:2"
  // leaves "1:2" for ParsePort, which fails.
  const size_t colon = setting.find(':');
  BankDomain bank{std::string(setting.substr(0, colon)), kDefaultHttpsPort};
  if (!IsDnsHostName(bank.host)) return std::nullopt;
  if (colon == std::string_view::npos) return bank;
  const std::optional<int> port = ParsePort(setting.substr(colon + 1));
  if (!port) return std::nullopt;
  bank.port = *port;
  return bank;
}

std::optional<int> ParsePort(std::string_view digits) {
  // Plain digits only: no sign, no blank, no leading zero.
  if (digits.empty() || digits.size() > 5 || digits.front() == '0' ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  int port = 0;
  // With at most five digits the value cannot overflow an int, so 99999 parses and is then
  // rejected by the check below.
  std::from_chars(digits.data(), digits.data() + digits.size(), port);
  if (port > 65535) return std::nullopt;
  return port;
}

}  // namespace qvl
