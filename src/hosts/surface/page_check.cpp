#include "hosts/surface/page_check.h"

#include <glib.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "engine/bank_domain.h"

namespace qvl::surface {
namespace {

// Browsers hand over their serialised address: printable ASCII with every
// other byte percent-encoded. Anything else is where URL parsers disagree
// (a backslash is a path separator to a browser but user-info to GUri), so
// it is refused rather than interpreted.
bool IsPlainAddress(std::string_view url) {
  return std::all_of(url.begin(), url.end(),
                     [](char c) { return c > ' ' && c < 0x7F && c != '\\'; });
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return g_ascii_tolower(x) == g_ascii_tolower(y);
         });
}

bool HostBelongsTo(std::string_view host, std::string_view domain) {
  if (EqualsIgnoringCase(host, domain)) return true;
  // A subdomain: at least one label, a dot, then the domain.
  if (host.size() < domain.size() + 2) return false;
  const std::string_view tail = host.substr(host.size() - domain.size());
  return host[host.size() - domain.size() - 1] == '.' && EqualsIgnoringCase(tail, domain);
}

struct UriUnref {
  void operator()(GUri* uri) const { g_uri_unref(uri); }
};

}  // namespace

bool IsBankPage(std::string_view page_url, std::string_view bank_domain) {
  const std::optional<BankDomain> bank = ParseBankDomain(bank_domain);
  if (page_url.empty() || !bank || !IsPlainAddress(page_url)) return false;
  const std::string address(page_url);
  std::unique_ptr<GUri, UriUnref> uri(g_uri_parse(address.c_str(), G_URI_FLAGS_NONE, nullptr));
  if (!uri) return false;
  const char* scheme = g_uri_get_scheme(uri.get());
  const char* host = g_uri_get_host(uri.get());
  if (scheme == nullptr || host == nullptr) return false;
  if (g_ascii_strcasecmp(scheme, "https") != 0) return false;
  // The host as GUri decoded it (percent-escapes resolved, IDN as ASCII).
  const std::string_view host_name(host);
  if (!IsDnsHostName(host_name) || !HostBelongsTo(host_name, bank->host)) return false;
  // The origin's port: the one the address names, else https's own. Only the
  // bank's port passes: another service on the bank's host is not its page.
  const int port = g_uri_get_port(uri.get());
  return (port < 0 ? kDefaultHttpsPort : port) == bank->port;
}

}  // namespace qvl::surface
