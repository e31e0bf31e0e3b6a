// The browser host against the plug-in, side by side in one run, in
// alternating rounds (medians of per-round ratios):
//  - cold start: spawning quorvel-atm-host to its handshake reply, against
//    spawning npapi-host with the module for one call to its end;
//  - a cheap member (GetComVersion) and a card read (ReadBasicData) through
//    a running host, against the same through the module in this process.
// ReadBasicData needs the card stack (scripts/card-stack start).
//   host_bench HOST MODULE NPAPI_HOST [rounds]
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "host_pipe.h"
#include "npapi_host.h"

namespace {

using Clock = std::chrono::steady_clock;
using qvl::bench::Host;
using qvl::npapi_host::ScriptValue;

constexpr char kBank[] = "https://atm.bank.example/tellaro/index.html";

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

double Micros(Clock::duration d) {
  return std::chrono::duration<double, std::micro>(d).count();
}

constexpr char kHello[] = R"({"type":"hello","protocol":"1.0","version":"bench"})";

// Runs npapi-host with the module for one call, to its end.
void NpapiHostOnce(const char* npapi_host, const char* module, const std::string& scenario) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    execl(npapi_host, npapi_host, "--module", module, scenario.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
}

struct Figure {
  const char* what;
  std::vector<double> ours, reference, ratios;
};

// Alternating rounds: even rounds host first, odd rounds the plug-in first.
void Measure(Figure& figure, int rounds, const std::function<double()>& host,
             const std::function<double()>& plugin) {
  for (int round = 0; round < rounds; ++round) {
    double a = 0, b = 0;
    if (round % 2 == 0) {
      a = host();
      b = plugin();
    } else {
      b = plugin();
      a = host();
    }
    figure.ours.push_back(a);
    figure.reference.push_back(b);
    figure.ratios.push_back(a / b);
  }
  std::printf(
      "%-38s host %9.1f us   plug-in %9.1f us   ratio host/plug-in %.3f (median of %d rounds)\n",
      figure.what, Median(figure.ours), Median(figure.reference), Median(figure.ratios), rounds);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: host_bench HOST MODULE NPAPI_HOST [rounds]\n");
    return 2;
  }
  const char* host_program = argv[1];
  const char* module = argv[2];
  const char* npapi_host = argv[3];
  const int rounds = argc > 4 ? std::atoi(argv[4]) : 31;

  char scenario_path[] = "/tmp/host-bench-XXXXXX";
  const int fd = mkstemp(scenario_path);
  const std::string scenario = std::string("page ") + kBank + "\ncall GetComVersion\n";
  if (fd < 0 || write(fd, scenario.data(), scenario.size()) < 0) return 1;
  close(fd);

  Figure cold{"cold start (spawn to first answer)", {}, {}, {}};
  Measure(
      cold, rounds,
      [&] {
        const auto start = Clock::now();
        Host host(host_program);
        host.Ask(kHello);
        return Micros(Clock::now() - start);
      },
      [&] {
        const auto start = Clock::now();
        NpapiHostOnce(npapi_host, module, scenario_path);
        return Micros(Clock::now() - start);
      });
  unlink(scenario_path);

  Host host(host_program);
  host.Ask(kHello);
  qvl::npapi_host::Browser browser(module);
  qvl::npapi_host::Page& page = browser.Open(kBank);
  constexpr int kPerRound = 50;
  int id = 1;
  Figure cheap{"GetComVersion (per call)", {}, {}, {}};
  Measure(
      cheap, rounds,
      [&] {
        const auto start = Clock::now();
        for (int i = 0; i < kPerRound; ++i) host.Call(id++, "GetComVersion");
        return Micros(Clock::now() - start) / kPerRound;
      },
      [&] {
        const auto start = Clock::now();
        for (int i = 0; i < kPerRound; ++i) page.Call("GetComVersion");
        return Micros(Clock::now() - start) / kPerRound;
      });

  // The card read: each side connects the card for its round (the card is
  // exclusive) and lets go after it; only the reads are timed.
  const std::string reader = R"(,"writes":[["ReaderName","Virtual PCD 00 00"]])";
  host.Call(id++, "ConnectDriver");
  host.Call(id++, "SetReaderType", reader + R"(,"args":["1"])");
  page.Call("ConnectDriver");
  page.Set("ReaderName", ScriptValue::String("Virtual PCD 00 00"));
  page.Call("SetReaderType", {ScriptValue::String("1")});
  constexpr int kReads = 10;
  bool card = true;
  Figure read{"ReadBasicData (per call)", {}, {}, {}};
  Measure(
      read, rounds,
      [&] {
        card &= host.Call(id++, "ConnectCard").find(R"("value":0)") != std::string::npos;
        const auto start = Clock::now();
        for (int i = 0; i < kReads; ++i) host.Call(id++, "ReadBasicData");
        const double took = Micros(Clock::now() - start) / kReads;
        host.Call(id++, "DisconnectCard");
        return took;
      },
      [&] {
        card &= page.Call("ConnectCard").value.number == 0;
        const auto start = Clock::now();
        for (int i = 0; i < kReads; ++i) page.Call("ReadBasicData");
        const double took = Micros(Clock::now() - start) / kReads;
        page.Call("DisconnectCard");
        return took;
      });
  if (!card) std::printf("(no card: start scripts/card-stack for the card read)\n");
  return 0;
}
