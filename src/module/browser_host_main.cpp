// quorvel-atm-host: the native-messaging host through which the browser
// extension reaches the card session. The browser starts it with its
// caller's identity in the arguments and talks over stdin and stdout.
//
// For a deployment it also writes what the browsers need:
//   quorvel-atm-host --write-extension DIR
//   quorvel-atm-host --write-manifests DIR --browser chromium|chrome|edge|firefox
//       [--host-path PATH]
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "engine/card_connection.h"
#include "host_platform.h"  // the platform's sibling: module/linux or module/win
#include "hosts/browser/caller_check.h"
#include "hosts/browser/host_loop.h"
#include "hosts/browser/host_protocol.h"
#include "hosts/browser/native_framing.h"
#include "hosts/browser/web_files.h"

namespace {

int Usage() {
  std::fprintf(
      stderr,
      "usage: quorvel-atm-host --write-extension DIR\n"
      "       quorvel-atm-host --write-manifests DIR --browser chromium|chrome|edge|firefox"
      " [--host-path PATH]\n"
      "(browsers start it themselves, with their caller's identity)\n");
  return 2;
}

// The deployment tooling; nothing here touches a card.
int WriteFiles(const std::vector<std::string_view>& args) {
  using namespace qvl;
  std::string error;
  if (args[0] == "--write-extension" && args.size() == 2) {
    const Settings settings = LoadDeployedSettings();
    if (!browser::WriteExtension(std::string(args[1]), settings.bank_domain, &error)) {
      std::fprintf(stderr, "quorvel-atm-host: %s\n", error.c_str());
      return 1;
    }
    return 0;
  }
  browser::BrowserFamily family{};
  std::string host_path = host::OwnPath();
  if (args.size() < 4 || args[2] != "--browser" || !browser::ParseBrowser(args[3], &family)) {
    return Usage();
  }
  if (args.size() == 6 && args[4] == "--host-path") {
    host_path = std::string(args[5]);
  } else if (args.size() != 4) {
    return Usage();
  }
  if (!browser::WriteHostManifest(std::string(args[1]), family, host_path, &error)) {
    std::fprintf(stderr, "quorvel-atm-host: %s\n", error.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace qvl;
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  if (!args.empty() && (args[0] == "--write-extension" || args[0] == "--write-manifests")) {
    return WriteFiles(args);
  }
  if (!args.empty() && args[0] == "--help") return Usage();
  host::PrepareStandardIo();
  if (!browser::IsOurCaller(args)) {
    // Said once, in the protocol's words, then nothing more.
    browser::WriteMessage(1, R"({"type":"error","id":null,"code":"caller-refused",)"
                             R"("message":"This host serves only its own browser extension."})");
    return 2;
  }
  auto& process = host::Process::Instance();
  browser::HostProtocol protocol(process.session, process.session.settings().bank_domain);
  browser::HostLoopOptions options;
  options.input_ended = [&process] { process.prompts.CancelAll(); };
  options.cancel_call = [&process] { process.prompts.CancelAll(); };
  options.resume_dialogs = [&process] { process.prompts.ResumeDialogs(); };
  options.tidy_up = [&process] {
    if (process.session.Card) DisconnectCard(process.session);
  };
  host::ConnectLoop(process, options);
  return browser::ServeBrowser(protocol, options);
}
