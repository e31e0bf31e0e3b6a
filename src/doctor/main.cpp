// quorvel-atm-doctor: one command a customer runs, without root and without
// a display, that says why the card does not work in the browser.
//
//   quorvel-atm-doctor [--json] [--root DIR]
//   quorvel-atm-doctor --trace FILE -- COMMAND [ARGS...]
//
// Exit status: 0 healthy (nothing failed), 1 not healthy, 2 bad usage; with
// --trace, the command's own.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "doctor/doctor.h"
#include "doctor/report.h"
#include "doctor/trace_run.h"
#include "platform/process_text.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: quorvel-atm-doctor [--json] [--root DIR]\n"
               "       quorvel-atm-doctor --trace FILE -- COMMAND [ARGS...]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace qvl::doctor;
  // UTF-8 from here on, on both platforms: a trace file may be in a folder
  // with any name, and readers and paths are shown as they are named.
  const std::vector<std::string> arguments = qvl::ProgramArguments(argc, argv);
  const std::vector<std::string_view> args(arguments.begin() + (arguments.empty() ? 0 : 1),
                                           arguments.end());
  qvl::UseUtf8Console();
  if (args.size() >= 4 && args[0] == "--trace" && args[2] == "--") {
    return RunTraced(std::string(args[1]), std::vector<std::string>(args.begin() + 3, args.end()));
  }
  bool json = false;
  std::string root = "/";
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--json") {
      json = true;
    } else if (args[i] == "--root" && i + 1 < args.size()) {
      root = std::string(args[++i]);
    } else {
      return Usage();
    }
  }
  Doctor doctor{PlaceOfThisProcess(root)};
  const std::vector<CheckResult> results = RunChecks(doctor);
  const std::string report = json ? RenderJson(results) : RenderText(results);
  std::fputs(report.c_str(), stdout);
  return ExitStatus(results);
}
