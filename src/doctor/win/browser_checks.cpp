// The browsers on Windows find the card host through a registry key each
// (Google Chrome, Microsoft Edge, Firefox; the user's key under HKCU comes
// first, then the machine's under HKLM), whose default value names the
// host manifest, which names the host program. The card host's --register
// and the installer write them.
#include <filesystem>

#include "base/utf8_path.h"
#include "doctor/doctor.h"
#include "doctor/host_manifest_check.h"
#include "hosts/browser/web_files.h"
#include "platform/win/program_path.h"
#include "platform/win/registry_default.h"

namespace qvl::doctor {
namespace {

using browser::BrowserFamily;

struct BrowserName {
  BrowserFamily family;
  std::string_view name;
};

constexpr BrowserName kBrowserNames[] = {{BrowserFamily::kChrome, "Google Chrome"},
                                         {BrowserFamily::kEdge, "Microsoft Edge"},
                                         {BrowserFamily::kFirefox, "Firefox"}};

std::string NameOf(BrowserFamily family) {
  for (const BrowserName& browser : kBrowserNames) {
    if (browser.family == family) return std::string(browser.name);
  }
  return std::string(browser::BrowserName(family));
}

// The card host is installed beside the doctor.
std::string HostProgram() {
  return Utf8FromPath(PathFromUtf8(OwnProgramPath()).parent_path() / "quorvel-atm-host.exe");
}

std::string RegisterAdvice() {
  const std::string host = "\"" + HostProgram() + "\"";
  return "Install the product again with the bank's installer, or register the card host: " + host +
         " --register (for you), or " + host +
         " --register --per-machine (for everybody, as an administrator)";
}

// What is wrong with the host program a manifest names: browsers on
// Windows take a path relative to the manifest's folder too.
std::string HostProgramProblem(const std::string& manifest, const std::string& host) {
  if (host.empty()) return "names no host program";
  std::filesystem::path program = PathFromUtf8(host);
  if (program.is_relative()) program = PathFromUtf8(manifest).parent_path() / program;
  std::error_code failure;
  if (std::filesystem::is_regular_file(program, failure)) return "";
  return "names the host program " + host + ", which is not installed";
}

CheckResult CheckRegistration(BrowserFamily family) {
  const std::string topic = NameOf(family);
  const std::string key = browser::WindowsHostKey(family);
  std::vector<std::string> missing;
  for (const RegistryScope scope : {RegistryScope::kUser, RegistryScope::kMachine}) {
    const std::string named = RegistryScopeName(scope) + "\\" + key;
    std::string manifest;
    const KeyDefault found = ReadKeyDefault(scope, key, &manifest);
    if (found == KeyDefault::kNoKey) {
      missing.push_back(named);
      continue;
    }
    if (found == KeyDefault::kNoText || manifest.empty()) {
      return {topic, Status::kFail, "the key " + named + " names no host manifest",
              RegisterAdvice()};
    }
    std::error_code failure;
    if (!std::filesystem::is_regular_file(PathFromUtf8(manifest), failure)) {
      return {topic, Status::kFail,
              "the key " + named + " names the host manifest " + manifest +
                  ", which does not exist, so the browser cannot start the card host",
              RegisterAdvice()};
    }
    const std::vector<std::string> problems = ManifestProblems(
        manifest, family,
        [&manifest](const std::string& host) { return HostProgramProblem(manifest, host); });
    if (problems.empty()) {
      return {topic, Status::kOk,
              "the host manifest " + manifest + " (named by " + named +
                  ") names the card host and our extension",
              ""};
    }
    return {topic, Status::kFail,
            "the host manifest " + manifest + " (named by " + named + ") " + Joined(problems, "; "),
            RegisterAdvice()};
  }
  return {topic, Status::kFail,
          "the card host is not registered (neither " + Joined(missing, " nor ") +
              " exists), so the browser cannot start it",
          RegisterAdvice()};
}

}  // namespace

std::vector<CheckResult> CheckBrowsers(Doctor&) {
  std::vector<CheckResult> results;
  for (const BrowserFamily family : browser::kWindowsBrowsers) {
    results.push_back(CheckRegistration(family));
  }
  return results;
}

}  // namespace qvl::doctor
