// The card path as a bank page walks it, on whatever PC/SC port the
// platform has: connect, read the card, verify the PIN, an inquiry with
// its TAC, and a transfer that the scripted user confirms by taking the
// card out and putting it back. The outcome is one transcript, so the Linux build (pcsc-lite)
// and the Windows build (WinSCard, under Wine) are held to the same text
// (expected_transcript.txt).
#pragma once

#include <string>

#include "engine/pcsc_port.h"
#include "engine/settings.h"

namespace qvl::card_path {

// Takes the virtual card out of its reader or puts it back, through the
// emulator's control (each platform reaches it its own way).
class CardMover {
 public:
  virtual ~CardMover() = default;
  virtual bool Pull() = 0;
  virtual bool Insert() = 0;
};

// Until the reader shows the card present (or absent), through pcsc; false
// after ten seconds.
bool WaitForReader(PcscPort& pcsc, const std::string& reader, bool present);

// The sample deployment settings (etc/settings.ini), read line by line.
Settings SampleSettings(const std::string& path);

// Runs the scenario on the default card (tests/cards/own_state4.ini) in
// reader, as it was loaded (its sequence counter is part of the TAC).
std::string Transcript(PcscPort& pcsc, const Settings& settings, const std::string& reader,
                       CardMover& mover);

}  // namespace qvl::card_path
