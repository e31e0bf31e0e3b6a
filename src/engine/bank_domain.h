// The bank's origin as the deployment settings name it: the host name of the
// bank's pages, with the https port they are served on when it is not the
// default one ("bank.example" or "bank.example:8443"). Pages on the host or
// a subdomain of it, and on that port alone, are the bank's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qvl {

inline constexpr int kDefaultHttpsPort = 443;

struct BankDomain {
  std::string host;
  int port = kDefaultHttpsPort;
};

// A DNS host name: labels of ASCII letters, digits and hyphens joined by
// single dots, at most 253 characters, no dot at either end.
bool IsDnsHostName(std::string_view name);

// The setting's host and port; nothing when it is not a host name,
// optionally followed by ':' and a port from 1 to 65535 in plain digits.
std::optional<BankDomain> ParseBankDomain(std::string_view setting);

// A port from 1 to 65535 in plain digits: no sign, no blank, no leading
// zero. Nothing for anything else.
std::optional<int> ParsePort(std::string_view digits);

}  // namespace qvl
