// The card path on Linux: pcsc-lite, and the card stack's fixture, which
// puts the default card in freshly loaded and holds the card slot.
#pragma once

#include "card_stack.h"
#include "platform/pcsc_lite_port.h"

namespace qvl::card_path {

using SystemPcscPort = PcscLitePort;
using CardPathFixture = e2e::CardStackFixture;

}  // namespace qvl::card_path
