// The card path on Windows: WinSCard (under Wine, the test winscard.dll
// beside the program) and the card the test run's emulator loaded fresh.
// The emulator's control is reached through the test run's TCP relay.
#pragma once

#include <gtest/gtest.h>

#include "card_path_scenario.h"
#include "platform/win/winscard_port.h"
#include "sim_control_tcp.h"

namespace qvl::card_path {

using SystemPcscPort = WinScardPort;

class TcpControlMover : public CardMover {
 public:
  bool Pull() override { return wine_card::SimControlRequest("pull\n"); }
  bool Insert() override { return wine_card::SimControlRequest("insert\n"); }
};

class CardPathFixture : public testing::Test {
 protected:
  CardMover& mover() { return mover_; }

 private:
  TcpControlMover mover_;
};

}  // namespace qvl::card_path
