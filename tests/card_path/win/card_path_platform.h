// The card path on Windows: WinSCard (under Wine, the test winscard.dll
// beside the program), and the card the test run's emulator loaded fresh.
#pragma once

#include <gtest/gtest.h>

#include "platform/win/winscard_port.h"

namespace qvl::card_path {

using SystemPcscPort = WinScardPort;
using CardPathFixture = testing::Test;

}  // namespace qvl::card_path
