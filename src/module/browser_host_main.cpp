// quorvel-atm-host: the native-messaging host through which the browser
// extension reaches the card session. The browser starts it with its
// caller's identity in the arguments and talks over stdin and stdout.
//
// For a deployment it also writes what the browsers need:
//   quorvel-atm-host --write-extension DIR
//   quorvel-atm-host --write-manifests DIR --browser chromium|chrome|edge|firefox
//       [--host-path PATH]
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf8_path.h"
#include "engine/card_connection.h"
#include "host_platform.h"  // the platform's sibling: module/linux or module/win
#include "hosts/browser/caller_check.h"
#include "hosts/browser/host_loop.h"
#include "hosts/browser/host_protocol.h"
#include "hosts/browser/native_framing.h"
#include "hosts/browser/web_files.h"
#include "platform/process_text.h"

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

// Paths as UTF-8 texts, on both platforms, in the platform's own form.
std::filesystem::path PathOf(std::string_view text) {
  return qvl::PathFromUtf8(text);
}
std::string TextOf(const std::filesystem::path& path) {
  return qvl::Utf8FromPath(std::filesystem::path(path).make_preferred());
}

// Windows: the manifests for Google Chrome, Microsoft Edge and Firefox in
// DIR\<browser>\ (by default beside the program) and the registry keys
// that name them, for the user or (--per-machine) the machine; or both
// removed again.
int Registration(const std::vector<std::string_view>& args) {
  using namespace qvl;
  if (host::kNoRegistry != nullptr) {
    std::fprintf(stderr, "quorvel-atm-host: %s\n", host::kNoRegistry);
    return 2;
  }
  const bool add = args[0] == "--register";
  bool per_machine = false;
  std::filesystem::path dir = PathOf(host::OwnPath()).parent_path();
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--per-machine") {
      per_machine = true;
    } else if (args[i] == "--manifest-dir" && i + 1 < args.size()) {
      dir = PathOf(args[++i]);
    } else {
      return Usage();
    }
  }
  int status = 0;
  for (const browser::BrowserFamily family : browser::kWindowsBrowsers) {
    const std::filesystem::path folder = dir / PathOf(browser::BrowserName(family));
    const std::filesystem::path manifest = folder / (std::string(browser::kHostName) + ".json");
    std::string error;
    const std::string key = browser::WindowsHostKey(family);
    const bool done =
        add ? browser::WriteHostManifest(TextOf(folder), family, host::OwnPath(), &error) &&
                  host::SetRegistration(per_machine, key, TextOf(manifest), &error)
            : host::RemoveRegistration(per_machine, key, &error);
    if (!done) {
      std::fprintf(stderr, "quorvel-atm-host: %s\n", error.c_str());
      status = 1;
      continue;
    }
    if (!add) {
      // The manifest and its folder go too; a folder that holds anything
      // else stays.
      std::error_code ignored;
      std::filesystem::remove(manifest, ignored);
      std::filesystem::remove(folder, ignored);
    }
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace qvl;
  // UTF-8 from here on, on both platforms: a folder or a caller's manifest
  // path may hold any character.
  const std::vector<std::string> arguments = ProgramArguments(argc, argv);
  const std::vector<std::string_view> args(arguments.begin() + (arguments.empty() ? 0 : 1),
                                           arguments.end());
  if (!args.empty() && (args[0] == "--write-extension" || args[0] == "--write-manifests")) {
    return WriteFiles(args);
  }
  if (!args.empty() && (args[0] == "--register" || args[0] == "--unregister")) {
    return Registration(args);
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
