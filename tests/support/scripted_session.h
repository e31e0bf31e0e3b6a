// Card sessions on the scripted PC/SC port, for the engine's and the
// prompts' unit tests: the test writes the port's script, then runs the
// session; at the end the script must have been used up.
#pragma once

#include <gtest/gtest.h>

#include <optional>

#include "engine/card_session.h"
#include "scripted_pcsc.h"

namespace qvl::testing_support {

class ScriptedSessionTest : public testing::Test {
 protected:
  CardSession& NewSession(Settings settings = {}) {
    ports_.pcsc = &pcsc_;
    session_.emplace(ports_, std::move(settings));
    return *session_;
  }
  // A session holding a card connection of its own.
  CardSession& ConnectedSession(Settings settings = {}) {
    CardSession& session = NewSession(std::move(settings));
    session.Card = 0x2002;
    session.CardConnectedHere = true;
    return session;
  }
  void TearDown() override { EXPECT_TRUE(pcsc_.Done()) << "script not used up"; }

  ScriptedPcsc pcsc_;
  SessionPorts ports_;
  std::optional<CardSession> session_;
};

// A session as a page leaves it before a card job: a context, a card and
// the reader chosen. The reader reports a card until the test says not.
struct ScriptedCardSession {
  explicit ScriptedCardSession(PromptPort* prompts = nullptr)
      : session(SessionPorts{&pcsc, nullptr, prompts, nullptr}, Settings{}) {
    pcsc.AnswerPresence(true);
    session.Context = 1;
    session.Card = 7;
    session.ReaderName = kReader;
  }
  ~ScriptedCardSession() { EXPECT_TRUE(pcsc.Done()) << "PC/SC script not used up"; }

  static constexpr const char kReader[] = "Virtual PCD 00 00";
  ScriptedPcsc pcsc;
  CardSession session;
};

}  // namespace qvl::testing_support
