/*
 * Gives the card-stack fixture its helpers: a test first takes an exclusive file lock beside the
 * emulator's control socket, then checks that the emulator answers, swaps in its card file and
 * clears the command log. Card moves go through the SimControl connection and then wait up to
 * kCardWaitMs for pcscd to report the reader's new state, so success means the change is visible
 * on the PC/SC side. The log readers fetch and then clear the emulator's log, so each call returns
 * only the exchanges since the previous one.
 */
#include "card_stack.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace qvl::e2e {

// QVL_TEST_CARDS_DIR is a string macro defined at build time; the name is appended after a slash.
std::string CardFile(std::string_view name) {
  return std::string(QVL_TEST_CARDS_DIR) + "/" + std::string(name);
}

// For 3 records the result is the SELECT, then 00B2010400, 00B2020400 and 00B2030400: READ RECORD
// with the record number in P1, P2 04 and Le 00; the 24-byte buffer also fits the wider output
// %02X gives past 255.
std::vector<std::string> ReadRecordCommands(std::string_view select, int records) {
  std::vector<std::string> commands{std::string(select)};
  for (int record = 1; record <= records; ++record) {
    char command[24];
    std::snprintf(command, sizeof command, "00B2%02X0400", record);
    commands.push_back(command);
  }
  return commands;
}

namespace {

// Builds a failure from the control's last error text, labelled with the step that failed.
testing::AssertionResult Failed(const fisc_sim::SimControl& control, const char* what) {
  return testing::AssertionFailure() << what << ": " << control.error();
}

testing::AssertionResult ReaderShows(const std::string& reader, bool present) {
  std::string error;
  if (fisc_sim::WaitForReader(reader, present, kCardWaitMs, &error)) {
    return testing::AssertionSuccess();
  }
  return testing::AssertionFailure() << error;
}

}  // namespace

// An earlier lock is released first, so a second Acquire never leaves two descriptors open; flock
// with LOCK_EX blocks until no other process holds the file, which is the wait that keeps tests on
// the card one at a time.
testing::AssertionResult CardSlotLock::Acquire(const std::string& control_socket) {
  Release();
  const std::string path = control_socket + ".lock";
  fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd_ < 0 || flock(fd_, LOCK_EX) != 0) {
    // errno is saved before Release, since close may overwrite it.
    const int error = errno;
    Release();
    return testing::AssertionFailure() << "cannot lock " << path << ": " << std::strerror(error);
  }
  return testing::AssertionSuccess();
}

void CardSlotLock::Release() {
  if (fd_ >= 0) close(fd_);  // closing lets the lock go
  fd_ = -1;
}

// The lock is taken before the emulator is touched, and the log is cleared only after the swap, so
// the test's log starts empty.
void CardStackFixture::SetUp() {
  ASSERT_TRUE(slot_.Acquire(control_.socket_path()));
  ASSERT_TRUE(control_.Ping()) << "the virtual card stack is not running (" << control_.error()
                               << "): start it with scripts/card-stack start";
  ASSERT_TRUE(SwapTo(card_file_));
  ASSERT_TRUE(control_.ClearLog()) << control_.error();
}

testing::AssertionResult CardStackFixture::SwapTo(std::string_view card) {
  return SwapToFile(CardFile(card));
}

testing::AssertionResult CardStackFixture::SwapToFile(const std::string& path) {
  std::string error;
  if (fisc_sim::SwapCard(control_, reader_, path, kCardWaitMs, &error)) {
    return testing::AssertionSuccess();
  }
  return testing::AssertionFailure() << "could not put " << path << " in: " << error;
}

testing::AssertionResult CardStackFixture::PullCard() {
  if (!control_.Pull()) return Failed(control_, "pull");
  return ReaderShows(reader_, false);
}

testing::AssertionResult CardStackFixture::InsertCard(const std::string& card_file) {
  if (!control_.Insert(card_file)) return Failed(control_, "insert");
  return ReaderShows(reader_, true);
}

testing::AssertionResult CardStackFixture::SetReaderUser(const fisc_sim::ReaderUser& user) {
  if (!control_.SetReaderUser(user)) return Failed(control_, "reader user");
  return testing::AssertionSuccess();
}

// A failed log read is reported as a non-fatal failure and yields an empty list, and the log is
// cleared in either case.
std::vector<fisc_sim::ApduExchange> CardStackFixture::TakeExchanges() {
  auto log = control_.Log();
  EXPECT_TRUE(log.has_value()) << control_.error();
  EXPECT_TRUE(control_.ClearLog()) << control_.error();
  return log.value_or(std::vector<fisc_sim::ApduExchange>{});
}

std::vector<std::string> CardStackFixture::TakeLog() {
  std::vector<std::string> lines;
  for (const auto& exchange : TakeExchanges()) {
    lines.push_back(exchange.command + " " + exchange.response);
  }
  return lines;
}

std::vector<std::string> CardStackFixture::TakeCommands() {
  std::vector<std::string> commands;
  // The commands are moved out of the exchanges, which are temporaries of this loop.
  for (auto& exchange : TakeExchanges()) commands.push_back(std::move(exchange.command));
  return commands;
}

// Returns an empty string, with a non-fatal failure recorded, when the control cannot read the
// record.
std::string CardStackFixture::CardRecord(uint16_t file_id, int record) {
  auto hex = control_.ReadRecord(file_id, record);
  EXPECT_TRUE(hex.has_value()) << control_.error();
  return hex.value_or("");
}

}  // namespace qvl::e2e
