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

using CardPath = CardPathFixture;

TEST_F(CardPath, ConnectReadVerifyInquireAndTransferAsOnEveryPlatform) {
  SystemPcscPort pcsc;
  ASSERT_TRUE(WaitForReader(pcsc, kCardReader, true)) << "no card in " << kCardReader;
  const std::string transcript =
      Transcript(pcsc, SampleSettings(QVL_SAMPLE_SETTINGS), kCardReader, mover());
  std::printf("%s", transcript.c_str());
  EXPECT_EQ(transcript, FileText(QVL_EXPECTED_TRANSCRIPT));
}

}  // namespace
}  // namespace qvl::card_path
