// The shared record on the real stack: browser processes (the test browser
// with the product module) over pcscd and the virtual card. The record is
// shared by the processes that run at the same time and gone with the last
// of them; what a killed process left is never taken over.
//
// The test's processes get a /dev/shm of their own (a mount namespace of
// the test process), so that other tests' browser processes running beside
// it neither use the record nor show in the listings.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "card_stack.h"
#include "child_process.h"

namespace qvl::e2e {
namespace {

using testing_support::ChildProcess;

constexpr const char kPage[] = "https://atm.bank.example/tellaro/index.html";
constexpr const char kPin[] = "1234";  // the PIN of the default card
constexpr const char kVerify[] = "00200010";

// A browser process: the test browser with the product module, a bank
// page open, driven a step at a time.
class BrowserProcess {
 public:
  BrowserProcess() : process_({QVL_NPAPI_HOST, "--module", QVL_NPAPI_MODULE, "-"}) {
    Do(std::string("page ") + kPage);
  }

  // One step of the page script; what it returned ("0", "\"text\"", ...).
  std::string Do(const std::string& step) {
    if (!process_.WriteLine(step)) return "(the browser process is gone)";
    while (std::optional<std::string> line = process_.ReadLine()) {
      if (line->starts_with(step + " => ")) return line->substr(step.size() + 4);
    }
    return "(the browser process ended)";
  }
  // The page's steps up to a connected card.
  void ConnectCard() {
    EXPECT_EQ(Do("call ConnectDriver"), "0");
    EXPECT_EQ(Do("call ListReadersName"), "0");
    EXPECT_EQ(Do(std::string("set ReaderName \"") + fisc_sim::kDefaultReader + "\""), "true");
    EXPECT_EQ(Do("call SetReaderType \"1\""), "0");
    EXPECT_EQ(Do("call ConnectCard"), "0") << Do("get ErrorInfo");
  }
  // Closed in order: the browser shuts the plug-in down and exits.
  int Close() { return process_.End(); }
  void Kill() { process_.Kill(); }

 private:
  ChildProcess process_;
};

class SharedRecordOnCardStack : public CardStackFixture {
 protected:
  void SetUp() override {
    CardStackFixture::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(setenv("QVLATM_SETTINGS", QVL_SAMPLE_SETTINGS, 1), 0);
    // A /dev/shm for this test's processes alone, where the test may make
    // one (in the suite's private world it can); elsewhere the machine's.
    if (unshare(CLONE_NEWNS) != 0) {
      std::cout << "no mount namespace of the test's own: the machine's /dev/shm" << std::endl;
      return;
    }
    ASSERT_EQ(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
    ASSERT_EQ(mount("tmpfs", "/dev/shm", "tmpfs", 0, "mode=1777"), 0);
  }

  // The record's objects in /dev/shm, shown for the record and returned.
  static std::vector<std::string> Listing(const std::string& when) {
    std::vector<std::string> names;
    if (DIR* dir = opendir("/dev/shm")) {
      while (const dirent* entry = readdir(dir)) {
        if (std::string_view(entry->d_name).starts_with(Record())) {
          names.push_back(entry->d_name);
        }
      }
      closedir(dir);
    }
    std::sort(names.begin(), names.end());
    std::cout << "/dev/shm " << when << ":";
    for (const std::string& name : names) std::cout << " " << name;
    std::cout << (names.empty() ? " (empty)" : "") << std::endl;
    return names;
  }

  static std::string Record() { return "FileMap." + std::to_string(geteuid()); }

  // The VERIFY commands the card received since the log was last emptied.
  std::vector<std::string> VerifyCommands() {
    std::vector<std::string> verifies;
    for (const std::string& command : TakeCommands()) {
      if (command.starts_with(kVerify)) verifies.push_back(command);
    }
    return verifies;
  }
};

// Two browser processes use the record at the same time; once the last one
// has ended, /dev/shm holds nothing of it.
TEST_F(SharedRecordOnCardStack, TwoProcessesThenNone) {
  EXPECT_TRUE(Listing("before").empty());
  auto first = std::make_unique<BrowserProcess>();
  first->ConnectCard();
  EXPECT_EQ(first->Do(std::string("call VerifyPIN \"") + kPin + "\""), "0");
  EXPECT_EQ(first->Do("call ReadBasicData"), "0");
  EXPECT_EQ(first->Do("call DisconnectCard"), "0");

  auto second = std::make_unique<BrowserProcess>();
  // The second process continues with the first one's reader and card.
  EXPECT_EQ(second->Do("get ReaderName"), std::string("\"") + fisc_sim::kDefaultReader + "\"");
  EXPECT_EQ(second->Do("get CardNo"), "\"00812345000000040000000000000004\"");
  const std::vector<std::string> both = Listing("while two processes run");
  EXPECT_NE(std::find(both.begin(), both.end(), Record()), both.end());

  EXPECT_EQ(first->Close(), 0);
  const std::vector<std::string> one = Listing("while one process runs");
  EXPECT_NE(std::find(one.begin(), one.end(), Record()), one.end());

  EXPECT_EQ(second->Close(), 0);
  EXPECT_TRUE(Listing("after both ended").empty());
}

// A browser process killed while it holds a verified PIN, the card and its
// PC/SC context: the next process starts with an empty session, connects
// the card as usual and never presents the dead process's PIN.
TEST_F(SharedRecordOnCardStack, KilledHoldingAVerifiedPinLeavesNothingToTheNext) {
  BrowserProcess killed;
  killed.ConnectCard();
  EXPECT_EQ(killed.Do(std::string("call VerifyPIN \"") + kPin + "\""), "0");
  EXPECT_EQ(killed.Do("call ReadBasicData"), "0");
  killed.Kill();
  Listing("after the SIGKILL");
  TakeExchanges();

  BrowserProcess next;
  const std::vector<std::string> arrived = Listing("once the next process started");
  EXPECT_EQ(std::find(arrived.begin(), arrived.end(), Record()), arrived.end())
      << "the leftover was not wiped";
  EXPECT_EQ(next.Do("get ReaderName"), "\"\"") << "taken over from the killed process";
  EXPECT_EQ(next.Do("get CardNo"), "\"\"") << "taken over from the killed process";
  // A page that goes straight for the card: no reader chosen yet, no
  // context or card handle of the dead process, and no PIN to present.
  EXPECT_EQ(next.Do("call ConnectCard"), "5041") << next.Do("get ErrorInfo");
  EXPECT_EQ(next.Do("call CheckCardInsert"), "5041") << next.Do("get ErrorInfo");
  EXPECT_EQ(VerifyCommands(), std::vector<std::string>{}) << "a PIN the session never received";
  next.ConnectCard();
  EXPECT_EQ(next.Do("call CheckCardInsert"), "0") << next.Do("get ErrorInfo");
  EXPECT_EQ(next.Do("call ReadBasicData"), "0") << next.Do("get ErrorInfo");
  EXPECT_EQ(VerifyCommands(), std::vector<std::string>{}) << "a PIN the session never received";
  EXPECT_EQ(next.Close(), 0);
  EXPECT_TRUE(Listing("after the next process ended").empty());
}

}  // namespace
}  // namespace qvl::e2e
