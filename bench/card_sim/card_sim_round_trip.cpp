// Round trip of one APDU through pcscd to the virtual card and back: the
// same READ RECORD sent with bare SCardTransmit calls, timed over a run.
//   card_sim_round_trip [COUNT] [READER]
// Needs the card stack (scripts/card-stack start).
#include <winscard.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "sim_control.h"

namespace {

bool Transmit(SCARDHANDLE card, const BYTE* command, DWORD length) {
  BYTE response[272];
  DWORD response_length = sizeof(response);
  LONG rv = SCardTransmit(card, SCARD_PCI_T1, command, length, nullptr, response, &response_length);
  return rv == SCARD_S_SUCCESS && response_length >= 2 && response[response_length - 2] == 0x90 &&
         response[response_length - 1] == 0x00;
}

}  // namespace

int main(int argc, char** argv) {
  int count = argc > 1 ? std::atoi(argv[1]) : 2000;
  std::string reader = argc > 2 ? argv[2] : fisc_sim::kDefaultReader;
  if (count < 1) count = 1;

  SCARDCONTEXT context = 0;
  SCARDHANDLE card = 0;
  DWORD protocol = 0;
  if (SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &context) != SCARD_S_SUCCESS ||
      SCardConnect(context, reader.c_str(), SCARD_SHARE_EXCLUSIVE, SCARD_PROTOCOL_T1, &card,
                   &protocol) != SCARD_S_SUCCESS) {
    std::fprintf(stderr, "no card in \"%s\": start the stack with scripts/card-stack start\n",
                 reader.c_str());
    return 1;
  }
  const BYTE select_application[] = {0x00, 0xA4, 0x04, 0x00, 0x08, 0xA0, 0x00,
                                     0x00, 0x01, 0x72, 0x95, 0x00, 0x01, 0x00};
  const BYTE select_file[] = {0x00, 0xA4, 0x02, 0x00, 0x02, 0x10, 0x01};
  const BYTE read_record[] = {0x00, 0xB2, 0x01, 0x04, 0x00};
  Transmit(card, select_application, sizeof(select_application));
  if (!Transmit(card, select_file, sizeof(select_file))) {
    std::fprintf(stderr, "the card refused SELECT 1001\n");
    return 1;
  }
  // A short warm-up so that the first exchanges' costs do not count.
  for (int i = 0; i < 20; ++i) Transmit(card, read_record, sizeof(read_record));

  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < count; ++i) {
    if (!Transmit(card, read_record, sizeof(read_record))) {
      std::fprintf(stderr, "READ RECORD %d failed\n", i);
      return 1;
    }
  }
  auto elapsed = std::chrono::steady_clock::now() - start;
  double us = std::chrono::duration<double, std::micro>(elapsed).count() / count;
  std::printf("%d READ RECORD exchanges through pcscd: %.1f us per APDU (goal: under 1000)\n",
              count, us);
  SCardDisconnect(card, SCARD_LEAVE_CARD);
  SCardReleaseContext(context);
  // The bench filled the card's log; leave it empty for whoever comes next.
  fisc_sim::SimControl control;
  control.ClearLog();
  return 0;
}
