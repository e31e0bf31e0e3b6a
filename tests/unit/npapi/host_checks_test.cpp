// The test browser's own checks: a plug-in that breaks the contract in one
// way is caught with that breach named.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "npapi_host.h"

namespace qvl::npapi_host {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

struct Breach {
  int fault;
  const char* what;
};

class HostChecks : public testing::TestWithParam<Breach> {};

// Opens a page, reads a property, closes the page and shuts the module
// down, with the plug-in told to misbehave in one way.
std::vector<std::string> RunWithFault(int fault) {
  Browser browser(QVL_MISBEHAVING_PLUGIN);
  EXPECT_TRUE(browser.loaded()) << browser.load_error();
  auto set_fault = reinterpret_cast<void (*)(int)>(browser.Symbol("MisbehavingPluginFault"));
  set_fault(fault);
  Page& page = browser.Open("https://bank.example/");
  page.Get("Anything");
  browser.Close(page);
  browser.Shutdown();
  return browser.violations();
}

TEST_P(HostChecks, EachBreachIsNamed) {
  EXPECT_THAT(RunWithFault(GetParam().fault), ElementsAre(HasSubstr(GetParam().what)));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, HostChecks,
    testing::Values(Breach{1, "a browser object of a closed page still has 1 reference"},
                    Breach{2, "not memory from NPN_MemAlloc"},
                    Breach{3, "16 byte(s) in 1 block(s) from NPN_MemAlloc never freed"},
                    Breach{4, "NPN_MemFree of memory not from NPN_MemAlloc"},
                    Breach{5, "NPN_ReleaseObject on an object that is not live"}));

TEST(HostChecksClean, AWellBehavedRunHasNoBreach) {
  EXPECT_THAT(RunWithFault(0), IsEmpty());
}

TEST(HostChecksClean, ABrowserCallAfterShutdownIsABreach) {
  Browser browser(QVL_MISBEHAVING_PLUGIN);
  ASSERT_TRUE(browser.loaded());
  browser.Shutdown();
  auto call = reinterpret_cast<void (*)()>(browser.Symbol("MisbehavingPluginCallBrowser"));
  call();
  EXPECT_THAT(browser.violations(),
              ElementsAre("NPN_GetStringIdentifier called after NP_Shutdown"));
}

TEST(HostChecksClean, OneBrowserAtATime) {
  Browser first(QVL_MISBEHAVING_PLUGIN);
  Browser second(QVL_MISBEHAVING_PLUGIN);
  EXPECT_TRUE(first.loaded());
  EXPECT_FALSE(second.loaded());
}

}  // namespace
}  // namespace qvl::npapi_host
