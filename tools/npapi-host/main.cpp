// npapi-host: runs a scenario file against the plug-in module as a minimal
// browser would, printing what each step returns.
//
//   npapi-host [--module PATH] SCENARIO     (SCENARIO "-" reads standard input)
//
// The module defaults to $QVLATM_MODULE, else the one in this build tree.
// Exit status: 0 when every expectation held and the plug-in kept the
// browser contract, 1 otherwise, 2 when the module or scenario cannot be read.
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>

#include "npapi_host.h"
#include "scenario.h"

using namespace qvl::npapi_host;

namespace {

int Usage() {
  std::cerr << "usage: npapi-host [--module PATH] SCENARIO\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const char* env = std::getenv("QVLATM_MODULE");
  std::string module = env && *env ? env : QVL_NPAPI_MODULE;
  const char* scenario = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--module") == 0 && i + 1 < argc) {
      module = argv[++i];
    } else if (scenario == nullptr) {
      scenario = argv[i];
    } else {
      return Usage();
    }
  }
  if (scenario == nullptr) return Usage();

  std::ifstream file;
  if (std::strcmp(scenario, "-") != 0) {
    file.open(scenario);
    if (!file) {
      std::cerr << "npapi-host: cannot read " << scenario << "\n";
      return 2;
    }
  }
  std::istream& in = file.is_open() ? static_cast<std::istream&>(file) : std::cin;

  ScenarioResult result;
  bool clean = true;
  {
    Browser browser(module);
    if (!browser.loaded()) {
      std::cerr << "npapi-host: " << browser.load_error() << "\n";
      return 2;
    }
    std::cout << "module " << module << "\n"
              << "MIME description: " << browser.mime_description() << "\n"
              << "name: " << browser.plugin_name() << "\n"
              << "description: " << browser.plugin_description() << "\n"
              << "NP_Initialize => NPError " << browser.initialize_result() << "\n";
    result = RunScenario(in, browser, std::cout);
    std::cout << "NP_Shutdown => NPError " << browser.Shutdown() << "\n";
    for (const std::string& v : browser.violations()) std::cout << "VIOLATION: " << v << "\n";
    clean = browser.violations().empty();
  }
  std::cout << result.steps << " steps, " << result.failed_expectations << " failed expectations, "
            << result.errors << " unreadable lines\n";
  return result.ok() && clean ? 0 : 1;
}
