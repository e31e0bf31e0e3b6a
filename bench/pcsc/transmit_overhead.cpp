// What the engine adds to an APDU exchange: the same READ RECORD sequence
// sent through TransmitApdu and through a bare pcsc-lite SCardTransmit loop,
// in one process, on the same virtual card (scripts/card-stack must run).
// Rounds alternate between the two, and which goes first, so that drift in
// pcscd or the card affects both alike; the median round of each is compared.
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

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 21;
  const int per_round = argc > 2 ? std::atoi(argv[2]) : 200;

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
  std::vector<double> engine_us, bare_us;
  for (int round = 0; round < rounds; ++round) {
    const bool engine_first = round % 2 == 0;
    const double first = engine_first ? engine_round() : bare_round();
    const double second = engine_first ? bare_round() : engine_round();
    if (first < 0 || second < 0) {
      std::fprintf(stderr, "an exchange failed\n");
      return 1;
    }
    engine_us.push_back(engine_first ? first : second);
    bare_us.push_back(engine_first ? second : first);
  }
  const double engine = Median(engine_us) / per_round;
  const double bare = Median(bare_us) / per_round;
  std::printf("TransmitApdu: %.1f us per APDU\n", engine);
  std::printf("SCardTransmit: %.1f us per APDU\n", bare);
  std::printf("ratio TransmitApdu/SCardTransmit time: %.3f (engine adds %.1f%%)\n", engine / bare,
              (engine / bare - 1) * 100);
  return 0;
}
