// The page check made before the card is connected: only the bank's own
// https pages may connect it.
#pragma once

#include <string_view>

namespace qvl::surface {

// True when page_url is an https address whose host is the bank domain or
// a subdomain of it (letter case ignored) and whose port is the bank's: the
// port the setting names ("bank.example:8443"), else https's default 443.
// Path, query, fragment and user-info never count. An empty, unparsable or
// unusual address (one a browser would never hand over: blanks, control
// characters, backslashes, non-ASCII bytes) fails, and so does an empty or
// malformed bank_domain. The NPAPI shell, the control and the browser host
// all decide with this one check.
bool IsBankPage(std::string_view page_url, std::string_view bank_domain);

}  // namespace qvl::surface
