#include "hosts/surface/page_check.h"

#include <algorithm>
#include <optional>

#include "engine/bank_domain.h"
#include "hosts/surface/page_address.h"

namespace qvl::surface {
namespace {

bool HostBelongsTo(std::string_view host, std::string_view domain) {
  if (EqualsIgnoringCase(host, domain)) return true;
  // A subdomain: at least one label, a dot, then the domain.
  if (host.size() < domain.size() + 2) return false;
  const std::string_view tail = host.substr(host.size() - domain.size());
  return host[host.size() - domain.size() - 1] == '.' && EqualsIgnoringCase(tail, domain);
}

}  // namespace

bool IsBankPage(std::string_view page_url, std::string_view bank_domain) {
  const std::optional<BankDomain> bank = ParseBankDomain(bank_domain);
  const std::optional<PageOrigin> page = ParseHttpsOrigin(page_url);
  if (!bank || !page || !HostBelongsTo(page->host, bank->host)) return false;
  // The origin's port: the one the address names, else https's own. Only the
  // bank's port passes: another service on the bank's host is not its page.
  return (page->port < 0 ? kDefaultHttpsPort : page->port) == bank->port;
}

}  // namespace qvl::surface
