// What the engine adds to an APDU exchange: the same READ RECORD sequence
// sent through TransmitApdu and through a bare pcsc-lite SCardTransmit loop,
// in one process, on the same virtual card (scripts/card-stack must run).
// Rounds alternate between the two, and which goes first, so that drift in
// pcscd, the card or the machine's load falls on both halves of a round
// alike. Each round gives the ratio of its engine half to its bare half; the
// figure is the median of those ratios, and their quartiles show its spread.
//   transmit_overhead [ROUNDS] [APDUS_PER_ROUND]
#include <PCSC/winscard.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "engine/card_commands.h"
#include "engine/card_connection.h"
#include "engine/card_link.h"
#include "engine/readers.h"
#include "platform/pcsc_lite_port.h"

namespace {

using Clock = std::chrono::steady_clock;

// Linear interpolation between the neighbouring ranks of a sorted list.
double Quantile(const std::vector<double>& sorted, double q) {
  const double position = q * static_cast<double>(sorted.size() - 1);
  const auto below = static_cast<size_t>(position);
  if (below + 1 >= sorted.size()) return sorted.back();
  const double fraction = position - static_cast<double>(below);
  return sorted[below] + fraction * (sorted[below + 1] - sorted[below]);
}

struct Spread {
  double q1, median, q3;
};

Spread SpreadOf(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return {Quantile(values, 0.25), Quantile(values, 0.5), Quantile(values, 0.75)};
}

}  // namespace

int main(int argc, char** argv) {
  // Short rounds pair the two halves closely in time; many of them keep the
  // median steady. The defaults take about 15 s at 120 us per APDU.
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 1500;
  const int per_round = argc > 2 ? std::atoi(argv[2]) : 40;
  if (rounds < 1 || per_round < 1) {
    std::fprintf(stderr, "usage: transmit_overhead [ROUNDS] [APDUS_PER_ROUND]\n");
    return 2;
  }

  qvl::PcscLitePort pcsc;
  qvl::SessionPorts ports;
  ports.pcsc = &pcsc;
  qvl::CardSession session(ports, qvl::Settings{});
  session.ReaderName = "Virtual PCD 00 00";
  if (qvl::ConnectDriver(session, qvl::kHostNpapi) != 0 || qvl::ConnectCard(session) != 0 ||
      qvl::TransmitApdu(session, qvl::card_commands::kSelectBasicData) != 0) {
    std::fprintf(stderr, "no card: %s (start scripts/card-stack)\n", session.ErrorInfo.c_str());
    return 1;
  }
  const auto card = static_cast<SCARDHANDLE>(*session.Card);
  const BYTE read_record[] = {0x00, 0xB2, 0x01, 0x04, 0x00};
  const auto engine_apdu = qvl::card_commands::ReadRecord(1);

  auto engine_round = [&] {
    const auto start = Clock::now();
    for (int i = 0; i < per_round; ++i) {
      if (qvl::TransmitApdu(session, engine_apdu) != 0) return -1.0;
    }
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
  };
  auto bare_round = [&] {
    const auto start = Clock::now();
    for (int i = 0; i < per_round; ++i) {
      BYTE response[272];
      DWORD length = sizeof response;
      if (SCardTransmit(card, SCARD_PCI_T1, read_record, sizeof read_record, nullptr, response,
                        &length) != SCARD_S_SUCCESS) {
        return -1.0;
      }
    }
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
  };

  // Alternate which goes first, so that neither always follows the other.
  std::vector<double> engine_us, bare_us, ratios, added_us;
  for (int round = 0; round < rounds; ++round) {
    const bool engine_first = round % 2 == 0;
    const double first = engine_first ? engine_round() : bare_round();
    const double second = engine_first ? bare_round() : engine_round();
    if (first < 0 || second < 0) {
      std::fprintf(stderr, "an exchange failed\n");
      return 1;
    }
    const double engine = engine_first ? first : second;
    const double bare = engine_first ? second : first;
    engine_us.push_back(engine / per_round);
    bare_us.push_back(bare / per_round);
    ratios.push_back(engine / bare);
    added_us.push_back((engine - bare) / per_round);
  }
  const Spread engine = SpreadOf(engine_us);
  const Spread bare = SpreadOf(bare_us);
  const Spread ratio = SpreadOf(ratios);
  const Spread added = SpreadOf(added_us);
  std::printf("%d rounds of %d APDUs on each side\n", rounds, per_round);
  std::printf("TransmitApdu: %.1f us per APDU (quartiles %.1f .. %.1f)\n", engine.median, engine.q1,
              engine.q3);
  std::printf("SCardTransmit: %.1f us per APDU (quartiles %.1f .. %.1f)\n", bare.median, bare.q1,
              bare.q3);
  std::printf(
      "per-round ratio quartiles: %.3f .. %.3f (interquartile range %.1f%% of the median)\n",
      ratio.q1, ratio.q3, (ratio.q3 - ratio.q1) / ratio.median * 100);
  // The share depends on what a bare exchange costs, and that swings with
  // the machine's load (a CPU woken from idle for each message is slower
  // than a busy one), so the added time is shown beside it.
  std::printf("engine adds %.2f us per APDU (per-round quartiles %.2f .. %.2f)\n", added.median,
              added.q1, added.q3);
  std::printf("ratio TransmitApdu/SCardTransmit time: %.3f (engine adds %.1f%%)\n", ratio.median,
              (ratio.median - 1) * 100);
  return 0;
}
