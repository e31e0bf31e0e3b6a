// The origin of a page address as a browser hands it over. Browsers pass a
// serialised address in canonical form; only that form is read here, and
// every other spelling is refused rather than interpreted, because that is
// where address parsers disagree with one another.
#pragma once

#include <optional>
#include <string_view>

namespace qvl::surface {

struct PageOrigin {
  std::string_view host;  // as written: a DNS host name, letter case kept
  int port = -1;          // the port the address names; -1 when it names none
};

// The host and port of "https://host[:port]" followed by nothing or by a
// path, query or fragment ('/', '?' or '#' and printable ASCII). The scheme's
// letter case is ignored; the host is a DNS host name (no user-info, no IP
// literal, no percent-escape, no trailing dot); the port is 1 to 65535 in
// plain digits without a leading zero. Nothing for any other address:
// another scheme, blanks, control characters, backslashes, non-ASCII bytes.
// ASCII letter case ignored.
bool EqualsIgnoringCase(std::string_view a, std::string_view b);

std::optional<PageOrigin> ParseHttpsOrigin(std::string_view address);

}  // namespace qvl::surface
