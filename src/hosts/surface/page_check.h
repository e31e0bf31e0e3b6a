// The page check made before the card is connected: only the bank's own
// https pages may connect it. Both browser hosts use this one check.
#pragma once

#include <string_view>

namespace qvl::surface {

// True when page_url is an https address whose host is bank_domain or a
// subdomain of it (letter case ignored). Path, query, fragment, user-info
// and port never count. An empty, unparsable or unusual address (one a
// browser would never hand over: blanks, control characters, backslashes,
// non-ASCII bytes) fails, and so does an empty bank_domain.
bool IsBankPage(std::string_view page_url, std::string_view bank_domain);

}  // namespace qvl::surface
