// A card session on the real PC/SC stack (pcscd, the vpcd reader and the
// virtual FISC card started by scripts/card-stack), with the card's
// control at hand.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "engine/card_connection.h"
#include "engine/card_session.h"
#include "engine/readers.h"
#include "platform/pcsc_lite_port.h"
#include "platform/settings.h"
#include "sim_control.h"

namespace qvl::e2e {

inline std::string CardFile(const std::string& name) {
  return std::string(QVL_TEST_CARDS_DIR) + "/" + name;
}

class EngineOnCardStack : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(control_.Ping()) << "the virtual card stack is not running (" << control_.error()
                                 << "): start it with scripts/card-stack start";
    // A known card, freshly powered, in the reader.
    std::string error;
    ASSERT_TRUE(
        fisc_sim::SwapCard(control_, fisc_sim::kDefaultReader, CardFile(card_file_), 5000, &error))
        << error;
    ASSERT_TRUE(control_.ClearLog());
    ports_.pcsc = &pcsc_;
    session_.emplace(ports_, Settings::Load(QVL_SAMPLE_SETTINGS));
  }

  CardSession& session() { return *session_; }

  // ConnectDriver, the reader chosen, the card connected.
  void Connect() {
    ASSERT_EQ(ConnectDriver(session(), kHostNpapi), 0);
    session().ReaderName = fisc_sim::kDefaultReader;
    ASSERT_EQ(ConnectCard(session()), 0) << session().ErrorInfo;
  }

  std::string card_file_ = "own_state4.ini";
  fisc_sim::SimControl control_;
  PcscLitePort pcsc_;
  SessionPorts ports_;
  std::optional<CardSession> session_;
};

}  // namespace qvl::e2e
