// quorvel-atm-doctor --trace FILE -- COMMAND [ARGS...]: runs the command
// (a browser, the minimal browser with a scenario, ...) with the card
// trace switched on for every card session it starts, then tells how many
// card exchanges the trace holds and where it is.
#pragma once

#include <string>
#include <vector>

namespace qvl::doctor {

// Runs command (found on PATH) with $QVLATM_TRACE naming file, waits for
// it and returns its exit status (128 + the signal when a signal ended it,
// 127 when it could not be started). The summary goes to stdout after the
// command's own output.
int RunTraced(const std::string& file, const std::vector<std::string>& command);

// The exchanges a trace file holds: one line each.
size_t CountTracedExchanges(const std::string& file);

// After the command's own output: how many exchanges the trace at path
// holds, and how many of them this run added to the before it held.
void TellTraced(const std::string& path, size_t before);

}  // namespace qvl::doctor
