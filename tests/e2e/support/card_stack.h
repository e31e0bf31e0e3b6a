// The virtual card stack as the end-to-end tests see it: pcscd with the vpcd
// reader and the virtual FISC card (scripts/card-stack start), reached
// through the card's control socket. A test starts on a known card, freshly
// powered, with an empty command log.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "sim_control.h"

namespace qvl::e2e {

inline constexpr const char kDefaultCard[] = "own_state4.ini";
inline constexpr int kCardWaitMs = 5000;

// A card file of tests/cards by its file name.
std::string CardFile(std::string_view name);

// The commands of a whole record file read: its SELECT (hexadecimal, as the
// log shows it), then READ RECORD 1 to records.
std::vector<std::string> ReadRecordCommands(std::string_view select, int records);

// The card is one per machine: a test holds this lock (a file beside the
// card's control socket) from its start to its end, so that tests of other
// processes and checkouts that use the same card wait for it.
class CardSlotLock {
 public:
  CardSlotLock() = default;
  CardSlotLock(const CardSlotLock&) = delete;
  CardSlotLock& operator=(const CardSlotLock&) = delete;
  ~CardSlotLock() { Release(); }

  testing::AssertionResult Acquire(const std::string& control_socket);
  void Release();

 private:
  int fd_ = -1;
};

// The base of every fixture on the card stack: whatever else it does, a
// test on the card holds the card slot's lock.
class CardStackFixture : public testing::Test {
 protected:
  // The card is this test's, the stack answers, card_file_ is in the
  // reader, the log is empty.
  void SetUp() override;

  // Another card (a file of tests/cards, or a card file by its path) put
  // in: pcscd sees the card go and come back.
  testing::AssertionResult SwapTo(std::string_view card);
  testing::AssertionResult SwapToFile(const std::string& path);
  // The card taken out of the reader or put back (another card file in its
  // place, when one is named), once pcscd shows it.
  testing::AssertionResult PullCard();
  testing::AssertionResult InsertCard(const std::string& card_file = {});
  // What the user at the emulated second-generation reader does next.
  testing::AssertionResult SetReaderUser(const fisc_sim::ReaderUser& user);

  // The exchanges the card received since the log was last cleared, the log
  // emptied afterwards: as they came, as "COMMAND RESPONSE" lines (the
  // emulator's own log format), or the commands alone.
  std::vector<fisc_sim::ApduExchange> TakeExchanges();
  std::vector<std::string> TakeLog();
  std::vector<std::string> TakeCommands();
  // A record of the card's file as the card holds it, in hexadecimal.
  std::string CardRecord(uint16_t file_id, int record);

  std::string card_file_ = kDefaultCard;
  std::string reader_ = fisc_sim::kDefaultReader;  // the card's reader, set before SetUp
  fisc_sim::SimControl control_;
  CardSlotLock slot_;
};

}  // namespace qvl::e2e
