// A card session on the real PC/SC stack (pcscd, the vpcd reader and the
// virtual FISC card started by scripts/card-stack), with the card's
// control at hand.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "card_stack.h"
#include "engine/card_connection.h"
#include "engine/card_session.h"
#include "engine/readers.h"
#include "platform/pcsc_lite_port.h"
#include "platform/settings_file.h"

namespace qvl::e2e {

class EngineOnCardStack : public CardStackFixture {
 protected:
  void SetUp() override {
    CardStackFixture::SetUp();
    if (HasFatalFailure()) return;
    ports_.pcsc = &pcsc_;
    session_.emplace(ports_, LoadSettings(QVL_SAMPLE_SETTINGS));
  }

  CardSession& session() { return *session_; }

  // ConnectDriver, the reader chosen, the card connected.
  void Connect() {
    ASSERT_EQ(ConnectDriver(session(), kHostNpapi), 0);
    session().ReaderName = fisc_sim::kDefaultReader;
    ASSERT_EQ(ConnectCard(session()), 0) << session().ErrorInfo;
  }

  PcscLitePort pcsc_;
  SessionPorts ports_;
  std::optional<CardSession> session_;
};

}  // namespace qvl::e2e
