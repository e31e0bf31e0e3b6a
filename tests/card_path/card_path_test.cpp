// The card path on the platform's own PC/SC port and the virtual card: the
// transcript must be the one both platforms share.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "card_path_platform.h"
#include "card_path_scenario.h"

namespace qvl::card_path {
namespace {

constexpr const char kCardReader[] = "Virtual PCD 00 00";

std::string FileText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// Until the card shows in reader: the emulator links itself in within a
// moment of the reader side appearing.
bool WaitForCard(PcscPort& pcsc, const char* reader) {
  PcscContext context = 0;
  if (pcsc.EstablishContext(kScopeUser, &context) != 0) return false;
  ReaderStateQuery state{reader, kStateUnaware, 0};
  bool present = false;
  for (int i = 0; i < 100 && !present; ++i) {
    if (pcsc.GetStatusChange(context, 100, &state, 1) == 0) {
      present = (state.event_state & kStatePresent) != 0;
      state.current_state = state.event_state;
    }
  }
  pcsc.ReleaseContext(context);
  return present;
}

using CardPath = CardPathFixture;

TEST_F(CardPath, ConnectReadVerifyAndInquireAsOnEveryPlatform) {
  SystemPcscPort pcsc;
  ASSERT_TRUE(WaitForCard(pcsc, kCardReader)) << "no card in " << kCardReader;
  const std::string transcript = Transcript(pcsc, SampleSettings(QVL_SAMPLE_SETTINGS), kCardReader);
  std::printf("%s", transcript.c_str());
  EXPECT_EQ(transcript, FileText(QVL_EXPECTED_TRANSCRIPT));
}

}  // namespace
}  // namespace qvl::card_path
