#include "hosts/surface/page_address.h"

#include <algorithm>

#include "engine/bank_domain.h"

namespace qvl::surface {
namespace {

constexpr std::string_view kScheme = "https://";

// Printable ASCII other than the blank and the backslash (a path separator
// to a browser, user-info to other parsers).
bool IsPlainAddress(std::string_view address) {
  return std::all_of(address.begin(), address.end(),
                     [](char c) { return c > ' ' && c < 0x7F && c != '\\'; });
}

}  // namespace

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  const auto lower = [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char x, char y) { return lower(x) == lower(y); });
}

std::optional<PageOrigin> ParseHttpsOrigin(std::string_view address) {
  if (!IsPlainAddress(address) || !EqualsIgnoringCase(address.substr(0, kScheme.size()), kScheme))
    return std::nullopt;
  address.remove_prefix(kScheme.size());
  // The authority ends where the path, the query or the fragment begins.
  const std::string_view authority = address.substr(0, address.find_first_of("/?#"));
  const size_t colon = authority.find(':');
  PageOrigin origin{authority.substr(0, colon)};
  if (!IsDnsHostName(origin.host)) return std::nullopt;
  if (colon != std::string_view::npos) {
    const std::optional<int> port = ParsePort(authority.substr(colon + 1));
    if (!port) return std::nullopt;
    origin.port = *port;
  }
  return origin;
}

}  // namespace qvl::surface
