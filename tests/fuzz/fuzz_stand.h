// A card session on fuzzed ports: the card is the fuzzer's input
// (FuzzPcsc), the user a scripted one who moves the card when a script
// says so, and time passes only when the engine sleeps. The session's
// inputs are valid for every flow, so that the flows get past their input
// checks and reach the card.
#pragma once

#include <optional>
#include <string>

#include "engine/card_session.h"
#include "fake_clock.h"
#include "fuzz_pcsc.h"
#include "ui/scripted/scripted_prompts.h"

namespace qvl::fuzz {

inline constexpr const char kBankDomain[] = "bank.example";
inline constexpr const char kBankPage[] = "https://atm.bank.example/transfer";
inline constexpr const char kNonoKey[] = "N0n0K3yF0rT3st!!";
inline constexpr const char kFixedKey[] = "F1x3dK3yF0rT3st!";
inline constexpr const char kWorkKey[] = "ATMq7Zr2Lp9Xw3Rt";

struct FuzzStand {
  FuzzStand() : pcsc(input) {}

  // A fresh session on a fresh input; the previous one is gone.
  CardSession& Start(const uint8_t* data, size_t size, SharedStore* shared = nullptr);
  // The session key block the page would send, sealed under the nono key
  // or the fixed key.
  void Protect(bool fixed_key);
  // The user's scripts for the dialogs of the next operation, chosen by
  // one byte: OK at once, the card pulled and put back, Escape, or none.
  void ScriptUser(uint8_t choice);

  FuzzBytes input{nullptr, 0};
  FuzzPcsc pcsc;
  ScriptedPrompts prompts;
  testing_support::FakeClock clock;
  std::optional<CardSession> session;
};

}  // namespace qvl::fuzz
