#include "hosts/surface/page_check.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace qvl::surface {
namespace {

struct PageCase {
  const char* url;
  bool passes;
};

// The bank's own https pages pass; every other way of carrying the bank's
// name in an address fails.
constexpr PageCase kPages[] = {
    {"https://bank.example/", true},
    {"https://bank.example", true},
    {"https://bank.example/atm/index.html?x=1#top", true},
    {"https://www.bank.example/atm", true},
    {"https://a.b.bank.example/", true},
    {"https://BANK.Example/atm", true},
    {"HTTPS://bank.example/", true},
    {"https://bank.example:443/atm", true},
    // a browser never escapes a host name: an escaped one is not read
    {"https://bank%2Eexample/", false},
    // the domain in the parts that never count
    {"https://evil.test/?site=bank.example", false},
    {"https://evil.test/bank.example/", false},
    {"https://evil.test/#bank.example", false},
    {"https://bank.example@evil.test/", false},
    {"https://bank.example:pw@evil.test/", false},
    {"https://evil.test?@bank.example", false},
    {"https://evil.test#@bank.example", false},
    // the domain as part of another host
    {"https://evilbank.example/", false},
    {"https://bank.example.evil.test/", false},
    {"https://bank.examples/", false},
    {"https://ank.example/", false},
    {"https://bank.example%2Eevil.test/", false},
    {"https://xbank.example/", false},
    // not https
    {"http://bank.example/", false},
    {"ftp://bank.example/", false},
    {"file:///home/user/bank.example/atm.html", false},
    {"bank.example", false},
    {"//bank.example/", false},
    {"https:bank.example", false},
    {"https:///bank.example", false},
    // malformed hosts and what browsers never hand over
    {"https://bank.example./", false},
    {"https://.bank.example/", false},
    {"https://a..bank.example/", false},
    {"https://evil.test\\@bank.example/", false},
    {"https://bank.example /", false},
    {"https://bank.example\t/", false},
    {"https://bank.example:99999/", false},
    {"https://bank.example:/", false},
    {"https://bank.example:0443/", false},
    {"https://bank.example:+443/", false},
    {"https://bank.example:-1/", false},  // no port named: not the default one
    {"https://bank.example:-443/", false},
    {"https://bank.example:443:443/", false},
    {"https://127.0.0.1/bank.example", false},
    {"https://[::1]/bank.example", false},
    {"", false},
    // look-alikes: another script's letters, or their punycode
    {"https://b\xd0\xb0nk.example/", false},
    {"https://xn--bnk-8cd.example/", false},
    {"https://bank.example.xn--p1ai/", false},
    {"https://xn--80ak6aa92e.bank.example/", true},  // a subdomain of the bank's own
    // other schemes that carry an address inside
    {"javascript:alert('https://bank.example/')", false},
    {"data:text/html,https://bank.example/", false},
    {"blob:https://bank.example/0c1b2f", false},
    {"view-source:https://bank.example/", false},
    // upper case, ports and white space around the parts
    {"HTTPS://WWW.BANK.EXAMPLE:443/ATM", true},
    // another port of the bank's host is another origin: not the bank's page
    {"https://bank.example:8443/atm", false},
    {"https://www.bank.example:8443/", false},
    {"https://bank.example:0/", false},
    {"https://bank.example:1/", false},
    {"https://bank.example:65535/", false},
    {" https://bank.example/", false},
    {"https://bank.example/\n", false},
    {"https://bank.example\r\n.evil.test/", false},
    {"https://bank.example\x01/", false},
    {"https://bank.example\x7f/", false},
};

class PageCheck : public testing::TestWithParam<PageCase> {};

TEST_P(PageCheck, OnlyTheBanksOwnHttpsPagesPass) {
  EXPECT_EQ(IsBankPage(GetParam().url, "bank.example"), GetParam().passes) << GetParam().url;
}

INSTANTIATE_TEST_SUITE_P(Addresses, PageCheck, testing::ValuesIn(kPages));

TEST(PageCheckDomain, MissingOrOddDomainRefusesEveryPage) {
  EXPECT_FALSE(IsBankPage("https://bank.example/", ""));
  EXPECT_FALSE(IsBankPage("https://example/", "."));
  EXPECT_FALSE(IsBankPage("https://bank.example./", "bank.example."));
  // The domain's letter case does not matter either.
  EXPECT_TRUE(IsBankPage("https://www.bank.example/", "Bank.Example"));
}

// The settings may name the port of the bank's pages; then that port alone
// passes, on the domain and its subdomains.
TEST(PageCheckDomain, ANamedPortIsTheOnlyPortThatPasses) {
  for (const PageCase& c : std::initializer_list<PageCase>{
           {"https://bank.example:8443/", true},
           {"https://www.bank.example:8443/atm?x=1", true},
           {"https://bank.example/", false},
           {"https://bank.example:443/", false},
           {"https://bank.example:8444/", false},
           {"https://bank.example:18443/", false},
           {"http://bank.example:8443/", false},
           {"https://evil.test:8443/bank.example:8443", false},
       }) {
    EXPECT_EQ(IsBankPage(c.url, "bank.example:8443"), c.passes) << c.url;
  }
  // Naming the default port is the same as naming none.
  EXPECT_TRUE(IsBankPage("https://bank.example/", "bank.example:443"));
  EXPECT_FALSE(IsBankPage("https://bank.example:8443/", "bank.example:443"));
  // A malformed port in the settings refuses every page.
  for (const char* domain : {"bank.example:", "bank.example:0", "bank.example:x",
                             "bank.example:65536", "bank.example:8443:1", ":8443",
                             "bank.example:-1", "bank.example:-8443", "bank.example:+8443"}) {
    EXPECT_FALSE(IsBankPage("https://bank.example/", domain)) << domain;
    EXPECT_FALSE(IsBankPage("https://bank.example:8443/", domain)) << domain;
  }
}

TEST(PageCheckDomain, VeryLongAddressesPassOnlyOnTheBanksHost) {
  const std::string long_path(100000, 'a');
  EXPECT_TRUE(IsBankPage("https://bank.example/" + long_path, "bank.example"));
  EXPECT_FALSE(IsBankPage("https://" + long_path + ".evil.test/bank.example", "bank.example"));
  EXPECT_FALSE(IsBankPage("https://evil.test/?" + long_path + "bank.example", "bank.example"));
  EXPECT_FALSE(IsBankPage("https://bank.example" + long_path + "/", "bank.example"));
}

TEST(PageCheckDomain, AddressWithANulByteFails) {
  const std::string url("https://bank.example\0.evil.test/", 32);
  EXPECT_FALSE(IsBankPage(url, "bank.example"));
  EXPECT_FALSE(IsBankPage(std::string("https://evil.test/\0bank.example", 31), "bank.example"));
}

}  // namespace
}  // namespace qvl::surface
