// The card path on Linux: pcsc-lite, and the card stack's fixture, which
// puts the default card in freshly loaded, holds the card slot and moves
// the card through the emulator's control socket.
#pragma once

#include "card_path_scenario.h"
#include "card_stack.h"
#include "platform/pcsc_lite_port.h"

namespace qvl::card_path {

using SystemPcscPort = PcscLitePort;

class CardPathFixture : public e2e::CardStackFixture {
 protected:
  class SimMover : public CardMover {
   public:
    explicit SimMover(fisc_sim::SimControl& control) : control_(control) {}
    bool Pull() override { return control_.Pull(); }
    bool Insert() override { return control_.Insert(); }

   private:
    fisc_sim::SimControl& control_;
  };

  CardMover& mover() { return mover_; }

 private:
  SimMover mover_{control_};
};

}  // namespace qvl::card_path
