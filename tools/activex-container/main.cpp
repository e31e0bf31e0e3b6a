// activex-container: a minimal COM container on the command line.
//
//   activex-container [--registry FILE] register MODULE
//   activex-container [--registry FILE] unregister MODULE
//   activex-container [--registry FILE] resolve [PROGID]
//   activex-container [--registry FILE] run PAGE_URL STEP...
//
// run creates a control of the ProgID (default QuorvelATM.QuorvelATM) on a
// page with that address and performs each step by name, as a page script:
//   Name(arg,arg)   call a method (no arguments: "Name()")
//   Name            read a property
//   Name=value      write a property (a whole decimal number is a number)
// and prints what each step returned. --registry names the registry store
// for the container and the module alike.
//
// Exit status: 0 when every step reached the control, 1 when one was
// refused, 2 on a usage, registry or loading error.
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "container.h"
#include "hosts/activex/com/registry_store.h"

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

std::string HresultText(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
  return text;
}

ScriptValue ValueOf(const std::string& word) {
  char* end = nullptr;
  const long n = std::strtol(word.c_str(), &end, 10);
  if (!word.empty() && *end == '\0' && n >= INT32_MIN && n <= INT32_MAX)
    return static_cast<int32_t>(n);
  return word;
}

std::vector<ScriptValue> SplitArguments(const std::string& list) {
  std::vector<ScriptValue> out;
  if (list.empty()) return out;
  size_t start = 0;
  for (;;) {
    const size_t comma = list.find(',', start);
    out.emplace_back(list.substr(start, comma - start));
    if (comma == std::string::npos) return out;
    start = comma + 1;
  }
}

// Performs one step; false when the control refused it.
bool RunStep(const Control& control, const std::string& step) {
  CallResult result;
  const size_t open = step.find('(');
  const size_t equals = step.find('=');
  if (open != std::string::npos && step.back() == ')' &&
      (equals == std::string::npos || open < equals)) {
    result = control.Call(step.substr(0, open),
                          SplitArguments(step.substr(open + 1, step.size() - open - 2)));
  } else if (equals != std::string::npos) {
    result = control.Put(step.substr(0, equals), ValueOf(step.substr(equals + 1)));
  } else {
    result = control.Get(step);
  }
  std::cout << step << " => ";
  if (result.ok()) {
    std::cout << Describe(result.value) << "\n";
  } else {
    std::cout << "refused " << HresultText(result.hr) << "\n";
  }
  return result.ok();
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() >= 2 && args[0] == "--registry") {
    // The module reads the same store when it registers itself.
    setenv(qvl::com::kRegistryEnv, args[1].c_str(), 1);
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
    std::unique_ptr<Control> control = container.Create(kDefaultProgId, args[1], &error);
    if (!control) {
      std::cerr << "activex-container: " << error << "\n";
      return 2;
    }
    bool all = true;
    for (size_t i = 2; i < args.size(); ++i) all = RunStep(*control, args[i]) && all;
    return all ? 0 : 1;
  }
  return Usage();
}
