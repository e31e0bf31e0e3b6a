// The card path as a bank page walks it, on whatever PC/SC port the
// platform has: connect, read the card, verify the PIN, an inquiry with
// its TAC. The outcome is one transcript, so the Linux build (pcsc-lite)
// and the Windows build (WinSCard, under Wine) are held to the same text
// (expected_transcript.txt).
#pragma once

#include <string>

#include "engine/pcsc_port.h"
#include "engine/settings.h"

namespace qvl::card_path {

// The sample deployment settings (etc/settings.ini), read line by line.
Settings SampleSettings(const std::string& path);

// Runs the scenario on the default card (tests/cards/own_state4.ini) in
// reader, as it was loaded (its sequence counter is part of the TAC).
std::string Transcript(PcscPort& pcsc, const Settings& settings, const std::string& reader);

}  // namespace qvl::card_path
