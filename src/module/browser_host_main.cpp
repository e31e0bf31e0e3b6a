// quorvel-atm-host: the native-messaging host through which the browser
// extension reaches the card session. The browser starts it with its
// caller's identity in the arguments and talks over stdin and stdout.
#include <unistd.h>

#include <string_view>
#include <vector>

#include "engine/card_connection.h"
#include "hosts/browser/caller_check.h"
#include "hosts/browser/host_loop.h"
#include "hosts/browser/host_protocol.h"
#include "hosts/browser/native_framing.h"
#include "module/module_process.h"
#include "ui/gtk/gtk_prompts.h"

int main(int argc, char** argv) {
  using namespace qvl;
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  if (!browser::IsOurCaller(args)) {
    // Said once, in the protocol's words, then nothing more.
    browser::WriteMessage(STDOUT_FILENO,
                          R"({"type":"error","id":null,"code":"caller-refused",)"
                          R"("message":"This host serves only its own browser extension."})");
    return 2;
  }
  auto& process = ModuleProcess<GtkPromptPort>::Instance();
  browser::HostProtocol protocol(process.session, process.session.settings().bank_domain);
  browser::HostLoopOptions options;
  options.input_ended = [&process] { process.prompts.CancelAll(); };
  options.tidy_up = [&process] {
    if (process.session.Card) DisconnectCard(process.session);
  };
  return browser::ServeBrowser(protocol, options);
}
