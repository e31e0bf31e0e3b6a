// activex-container: a minimal COM container on the command line.
//
//   activex-container [--registry FILE] register MODULE
//   activex-container [--registry FILE] unregister MODULE
//   activex-container [--registry FILE] resolve [PROGID]
//   activex-container [--registry FILE] run PAGE_URL STEP...
//
// run creates a control of the ProgID (default QuorvelATM.QuorvelATM) on a
// page with that address and performs each step by name, as a page script
// (page_steps.h), and prints what each step returned. --registry names the
// registry store for the container and the module alike (Linux; on Windows
// the registry is the system's, and the module is registered with regsvr32
// or "register").
//
// Exit status: 0 when every step reached the control, 1 when one was
// refused, 2 on a usage, registry or loading error.
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "container.h"
#include "page_steps.h"

using namespace qvl::activex_container;

namespace {

constexpr const char kDefaultProgId[] = "QuorvelATM.QuorvelATM";

int Usage() {
  std::cerr << "usage: activex-container [--registry FILE] register MODULE\n"
               "       activex-container [--registry FILE] unregister MODULE\n"
               "       activex-container [--registry FILE] resolve [PROGID]\n"
               "       activex-container [--registry FILE] run PAGE_URL STEP...\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() >= 2 && args[0] == "--registry") {
    std::string why;
    if (!Container::UseRegistryFile(args[1], &why)) {
      std::cerr << "activex-container: --registry: " << why << "\n";
      return 2;
    }
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.empty()) return Usage();
  Container container;
  std::string error;
  const std::string& command = args[0];

  if ((command == "register" || command == "unregister") && args.size() == 2) {
    const HRESULT hr = command == "register" ? container.RegisterModule(args[1], &error)
                                             : container.UnregisterModule(args[1], &error);
    std::cout << command << " " << args[1] << " => " << HresultText(hr) << "\n";
    if (!error.empty()) std::cerr << "activex-container: " << error << "\n";
    return SUCCEEDED(hr) ? 0 : 2;
  }
  if (command == "resolve" && args.size() <= 2) {
    const std::string prog_id = args.size() == 2 ? args[1] : kDefaultProgId;
    const std::optional<CLSID> clsid = container.ClassOf(prog_id, &error);
    const std::optional<std::string> module =
        clsid ? container.ModuleOf(*clsid, &error) : std::nullopt;
    if (!module) {
      std::cerr << "activex-container: " << error << "\n";
      return 2;
    }
    std::cout << prog_id << " => " << GuidText(*clsid) << " in " << *module << "\n";
    return 0;
  }
  if (command == "run" && args.size() >= 2) {
    std::vector<std::string> steps;
    if (!ExpandSteps({args.begin() + 2, args.end()}, &steps, &error)) {
      std::cerr << "activex-container: " << error << "\n";
      return 2;
    }
    std::unique_ptr<Control> control = container.Create(kDefaultProgId, args[1], &error);
    if (!control) {
      std::cerr << "activex-container: " << error << "\n";
      return 2;
    }
    bool all = true;
    for (const std::string& step : steps) all = RunStep(*control, step, std::cout) && all;
    return all ? 0 : 1;
  }
  return Usage();
}
