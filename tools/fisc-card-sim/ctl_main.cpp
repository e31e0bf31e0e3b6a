// fisc-card-sim-ctl: drives a running fisc-card-sim from the shell.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "sim_control.h"

namespace {

constexpr int kDefaultTimeoutMs = 10000;

int Usage() {
  std::fprintf(
      stderr,
      "usage: fisc-card-sim-ctl [--socket PATH] [--reader NAME] COMMAND [ARGS]\n"
      "  ping | status | log | clear-log | quit\n"
      "  pull                       take the card out of the reader\n"
      "  insert [FILE]              put the card (or the card of FILE) back in\n"
      "  reload [FILE]              fresh contents from FILE (or its own file), card stays in\n"
      "  swap [FILE] [TIMEOUT_MS]   pull, wait until pcscd sees it out, insert, wait until in\n"
      "  reader FIELD=VALUE...      action=complete|cancel pin=DIGITS newpin=DIGITS\n"
      "                             delay=MS confirm=0|1\n"
      "  record FILEID N            a stored record as hex (e.g. record 1001 2)\n"
      "  fault pull K               pull the card as the K-th command from now arrives\n"
      "  fault sw K SW              answer the K-th command from now with SW (e.g. 6F00)\n"
      "  fault clear\n"
      "  wait-reader present|absent [TIMEOUT_MS]\n"
      "The socket defaults to $FISC_SIM_CONTROL or /tmp/qvl-card-stack/sim0.sock,\n"
      "the reader to \"%s\".\n",
      fisc_sim::kDefaultReader);
  return 2;
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "fisc-card-sim-ctl: %s\n", message.c_str());
  return 1;
}

// With no argument at index, the wait is 10000 ms. atoi turns text that is not a number into 0.
int Timeout(const std::vector<std::string>& args, size_t index) {
  return args.size() > index ? std::atoi(args[index].c_str()) : kDefaultTimeoutMs;
}

}  // namespace

int main(int argc, char** argv) {
  std::string socket = fisc_sim::DefaultControlPath();
  std::string reader = fisc_sim::kDefaultReader;
  std::vector<std::string> args;
  // --socket and --reader may appear anywhere and take the next word. A trailing one with no value
  // is kept as an ordinary argument.
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--socket" && i + 1 < argc) {
      socket = argv[++i];
    } else if (arg == "--reader" && i + 1 < argc) {
      reader = argv[++i];
    } else if (arg == "-h" || arg == "--help") {
      return Usage();
    } else {
      args.push_back(arg);
    }
  }
  if (args.empty()) return Usage();
  const std::string& verb = args[0];
  // Empty when only the verb is given, which insert and reload pass on as "no FILE".
  std::string argument = args.size() > 1 ? args[1] : "";
  fisc_sim::SimControl control(socket);
  std::string error;

  // wait-reader goes by the reader name alone and never uses the control connection.
  if (verb == "wait-reader") {
    if (argument != "present" && argument != "absent") return Usage();
    if (!fisc_sim::WaitForReader(reader, argument == "present", Timeout(args, 2), &error)) {
      return Fail(error);
    }
    return 0;
  }
  if (verb == "swap") {
    // swap gets both the control connection and the reader name, so it can pull and insert through
    // the socket and wait on the reader.
    if (!fisc_sim::SwapCard(control, reader, argument, Timeout(args, 2), &error)) {
      return Fail(error);
    }
    return 0;
  }
  if (verb == "insert" || verb == "reload") {
    bool ok = verb == "insert" ? control.Insert(argument) : control.Reload(argument);
    return ok ? 0 : Fail(control.error());
  }
  // Every other verb is sent as one line of its words joined by single spaces, such as "fault sw 2
  // 6F00". The emulator does the checking, and the reply's lines are printed to stdout.
  std::string line = verb;
  for (size_t i = 1; i < args.size(); ++i) line += " " + args[i];
  auto reply = control.Request(line);
  if (!reply) return Fail(control.error());
  for (const std::string& reply_line : *reply) std::printf("%s\n", reply_line.c_str());
  return 0;
}
