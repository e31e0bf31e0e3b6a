// fisc-card-sim: a virtual FISC chip card that plugs into pcscd's vpcd
// reader driver, with a control socket for tests.
//   fisc-card-sim --card FILE --control SOCKET [--port N] [--host ADDR] [--pulled]
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "card_file.h"
#include "sim_daemon.h"

namespace {

volatile std::sig_atomic_t g_stop = 0;

void OnSignal(int) {
  g_stop = 1;
}

int Usage() {
  std::fprintf(stderr,
               "usage: fisc-card-sim --card FILE --control SOCKET [--port N] [--host ADDR] "
               "[--pulled]\n"
               "  --card FILE      card file (INI) to load\n"
               "  --control SOCKET Unix-domain socket for fisc-card-sim-ctl and tests\n"
               "  --port N         vpcd port (35963 is reader \"Virtual PCD 00 00\")\n"
               "  --host ADDR      vpcd address (127.0.0.1)\n"
               "  --pulled         start with the card out of the reader\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  fisc_sim::SimOptions options;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    bool has_value = i + 1 < argc;
    if (arg == "--card" && has_value) {
      options.card_file = argv[++i];
    } else if (arg == "--control" && has_value) {
      options.control_path = argv[++i];
    } else if (arg == "--host" && has_value) {
      options.host = argv[++i];
    } else if (arg == "--port" && has_value) {
      long port = std::strtol(argv[++i], nullptr, 10);
      if (port <= 0 || port > 65535) return Usage();
      options.port = static_cast<uint16_t>(port);
    } else if (arg == "--pulled") {
      options.start_pulled = true;
    } else {
      return Usage();
    }
  }
  if (options.card_file.empty() || options.control_path.empty()) return Usage();

  std::string error;
  std::optional<fisc_sim::CardImage> card = fisc_sim::LoadCardFile(options.card_file, &error);
  if (!card) {
    std::fprintf(stderr, "fisc-card-sim: %s: %s\n", options.card_file.c_str(), error.c_str());
    return 1;
  }
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  std::signal(SIGPIPE, SIG_IGN);

  fisc_sim::SimDaemon daemon(options, std::move(*card));
  return daemon.Run(&g_stop);
}
