// The browser host's memory while pages come and go: 10,000 card objects,
// each its own client, each taking a fresh snapshot and making one call,
// fed to the host program directly. Side by side in one run:
//  - the extension says each page went away ("gone"), as it does;
//  - nobody says so (an older extension, a crash): the host's own bound.
// Prints the host's resident memory before, along the way and after; the
// figures are for reading, not for a pass or fail.
//   host_memory HOST [clients] [--unannounced]
// (--unannounced: the second run alone, for a host that takes no "gone").
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host_pipe.h"

namespace {

using qvl::bench::Host;

constexpr char kHello[] = R"({"type":"hello","protocol":"1.0","version":"bench"})";

void Run(const char* program, int clients, bool say_gone) {
  Host host(program);
  host.Ask(kHello);
  // One client served first, so that what every serving needs is there.
  host.Call(0, "GetComVersion", R"(,"client":"warm-up")");
  const long before = host.ResidentKiB();
  std::printf("%-26s clients %6d  RSS %7ld KiB\n",
              say_gone ? "pages say they went:" : "nobody says so:", 0, before);
  int id = 1;
  for (int i = 1; i <= clients; ++i) {
    const std::string client = "tab-" + std::to_string(i) + "-0/1";
    host.Ask(R"({"type":"call","id":)" + std::to_string(id++) +
             R"(,"origin":"https://atm.bank.example","client":")" + client +
             R"(","op":"snapshot"})");
    host.Call(id++, "GetComVersion", R"(,"client":")" + client + "\"");
    if (say_gone) host.Tell(R"({"type":"gone","clients":[")" + client + R"("]})");
    if (i % (clients / 5) == 0) {
      std::printf("%-26s clients %6d  RSS %7ld KiB\n", "", i, host.ResidentKiB());
    }
  }
  const long after = host.ResidentKiB();
  std::printf("%-26s RSS after/before %.3f (%+ld KiB)\n", "",
              static_cast<double>(after) / static_cast<double>(before), after - before);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: host_memory HOST [clients] [--unannounced]\n");
    return 2;
  }
  const int clients = argc > 2 ? std::atoi(argv[2]) : 10000;
  if (clients < 5) return 2;
  if (argc < 4 || std::string(argv[3]) != "--unannounced") Run(argv[1], clients, true);
  Run(argv[1], clients, false);
  return 0;
}
