// How long the shared record lives: as long as a process that uses it
// runs, as a named mapping does. Stores in one process count as users of
// their own, so the races are played by processes started side by side.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "engine/card_session.h"
#include "engine/shared_record.h"
#include "platform/shared_memory.h"
#include "shared_object_fixture.h"

namespace qvl {
namespace {

using testing_shared::StayingPeer;

constexpr const char kLeftPin[] = "1234";

// A record whose PIN field holds text (what the tests look for).
std::array<uint8_t, shared_record::kRecordSize> RecordWith(std::string_view text) {
  std::array<uint8_t, shared_record::kRecordSize> record{};
  std::memcpy(&record[shared_record::kVerifiedPin.offset], text.data(), text.size());
  return record;
}

std::string PinField(const std::array<uint8_t, shared_record::kRecordSize>& record) {
  const char* at = reinterpret_cast<const char*>(&record[shared_record::kVerifiedPin.offset]);
  return std::string(at, strnlen(at, shared_record::kVerifiedPin.width));
}

// Everything that can still be read through a descriptor opened earlier.
std::string SeenThrough(int fd) {
  std::array<char, 1024> bytes{};
  const ssize_t n = pread(fd, bytes.data(), bytes.size(), 0);
  return n > 0 ? std::string(bytes.data(), static_cast<size_t>(n)) : std::string();
}

class SharedStoreLifetime : public testing_shared::SharedObjectTest {
 protected:
  // The record opened by an onlooker that is no user of it: what it can
  // still read after the record is removed.
  int Onlooker() {
    const int fd = shm_open(name_.c_str(), O_RDONLY | O_CLOEXEC, 0);
    EXPECT_GE(fd, 0) << "no record to look at";
    return fd;
  }

  // A record as a process that is gone left it, PIN and all; with the
  // companion object too when asked (as a crash leaves both).
  void PlantLeftover(bool with_companion) {
    const auto record = RecordWith(kLeftPin);
    const int fd = shm_open(name_.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, kSharedMappingSize), 0);
    ASSERT_EQ(pwrite(fd, record.data(), record.size(), 0), static_cast<ssize_t>(record.size()));
    close(fd);
    if (!with_companion) return;
    const int lock = shm_open(PosixSharedStore::LockName(name_).c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(lock, 0);
    close(lock);
  }

  // Runs body in count processes released at the same moment; the number
  // of them whose body failed.
  // meanwhile runs here once they are on their way.
  static int Together(int count, const std::function<bool(int)>& body,
                      const std::function<void()>& meanwhile = {}) {
    int gate[2];
    if (pipe(gate) != 0) return count;
    std::vector<pid_t> children;
    for (int i = 0; i < count; ++i) {
      const pid_t child = fork();
      if (child == 0) {
        close(gate[1]);
        char byte;
        [[maybe_unused]] const ssize_t opened = read(gate[0], &byte, 1);  // 0: the gate opened
        _exit(body(i) ? 0 : 1);
      }
      children.push_back(child);
    }
    close(gate[0]);
    close(gate[1]);
    if (meanwhile) meanwhile();
    int failed = 0;
    for (const pid_t child : children) {
      int status = 0;
      waitpid(child, &status, 0);
      failed += !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    return failed;
  }
};

// Two browser processes share the record while both run; when the last
// one ends, nothing of it is left to read.
TEST_F(SharedStoreLifetime, TwoProcessesThenNone) {
  StayingPeer first({name_, "publish", "ReaderName=First", std::string("VerifiedPin=") + kLeftPin});
  ASSERT_TRUE(first.AwaitReady());
  StayingPeer second({name_, "adopt"});
  EXPECT_EQ(second.AwaitReady(), "ReaderName=First\nCardNo=\nReaderType=0\n");
  const int look = Onlooker();

  EXPECT_EQ(first.LetGo(), 0);
  EXPECT_TRUE(Exists()) << "the second process still uses it";
  EXPECT_NE(SeenThrough(look).find("First"), std::string::npos);

  EXPECT_EQ(second.LetGo(), 0);
  EXPECT_FALSE(Exists());
  EXPECT_FALSE(LockExists());
  EXPECT_EQ(SeenThrough(look).find_first_not_of('\0'), std::string::npos)
      << "the last process left its record readable";
  close(look);
}

// What a process that is gone left behind, however it was left: the next
// process wipes it and starts with nothing of it.
struct LeftoverCase {
  const char* name;
  std::function<void(SharedStoreLifetime&, const std::string&)> leave;
};

void PrintTo(const LeftoverCase& c, std::ostream* os) {
  *os << c.name;
}

class LeftoverOfAGoneProcess : public SharedStoreLifetime,
                               public testing::WithParamInterface<LeftoverCase> {
 public:
  void PlantFor(bool with_companion) { PlantLeftover(with_companion); }
};

const LeftoverCase kLeftovers[] = {
    {"KilledWithAVerifiedPin",
     [](SharedStoreLifetime&, const std::string& name) {
       StayingPeer crashing({name, "publish", "ReaderName=Gone", "ReaderType=2",
                             std::string("VerifiedPin=") + kLeftPin});
       ASSERT_TRUE(crashing.AwaitReady());
       crashing.Kill();
     }},
    {"RecordWithoutCompanion",
     [](SharedStoreLifetime& t, const std::string&) {
       static_cast<LeftoverOfAGoneProcess&>(t).PlantFor(false);
     }},
    {"CompanionNobodyHolds",
     [](SharedStoreLifetime& t, const std::string&) {
       static_cast<LeftoverOfAGoneProcess&>(t).PlantFor(true);
     }},
};

TEST_P(LeftoverOfAGoneProcess, IsWipedNotAdopted) {
  GetParam().leave(*this, name_);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(Exists()) << "nothing was left to test with";
  const int look = Onlooker();

  PosixSharedStore store(name_);
  SessionPorts ports;
  ports.shared = &store;
  CardSession next(ports, Settings{});
  EXPECT_EQ(next.VerifiedPin, "");
  EXPECT_EQ(next.ReaderName, "");
  EXPECT_EQ(next.ReaderType, 0);
  EXPECT_FALSE(next.Context.has_value()) << "a gone process's PC/SC context";
  EXPECT_FALSE(next.Card.has_value()) << "a gone process's card handle";
  EXPECT_FALSE(Exists());
  EXPECT_EQ(SeenThrough(look).find(kLeftPin), std::string::npos) << "the PIN is still readable";
  close(look);

  // The record works on as usual afterwards.
  next.ReaderName = "Mine";
  next.PublishSharedRecord();
  EXPECT_TRUE(Exists());
}

INSTANTIATE_TEST_SUITE_P(Leftovers, LeftoverOfAGoneProcess, testing::ValuesIn(kLeftovers),
                         [](const auto& c) { return std::string(c.param.name); });

// A companion object someone else could lock (and so keep a record alive or
// have it wiped) makes the record unusable, as an open record does: nothing
// is read, written or wiped.
TEST_F(SharedStoreLifetime, CompanionOpenToOthersIsRefused) {
  PlantLeftover(true);
  ASSERT_EQ(chmod(("/dev/shm" + PosixSharedStore::LockName(name_)).c_str(), 0644), 0);
  PosixSharedStore store(name_);
  std::array<uint8_t, shared_record::kRecordSize> record{};
  EXPECT_FALSE(store.Read(record));
  EXPECT_FALSE(store.Write(RecordWith("5678")));
  EXPECT_EQ(PinField([&] {
              std::array<uint8_t, shared_record::kRecordSize> raw{};
              const auto all = ReadRaw();
              std::copy_n(all.begin(), raw.size(), raw.begin());
              return raw;
            }()),
            kLeftPin);
}

// An onlooker (the support tool) sees whether a process uses the record
// and keeps nothing alive by looking.
TEST_F(SharedStoreLifetime, OnlookerSeesUsersAndIsNoneOfThem) {
  auto user = std::make_unique<PosixSharedStore>(name_);
  ASSERT_TRUE(user->Write(RecordWith(kLeftPin)));
  const int lock = shm_open(PosixSharedStore::LockName(name_).c_str(), O_RDONLY | O_CLOEXEC, 0);
  ASSERT_GE(lock, 0);
  EXPECT_TRUE(PosixSharedStore::InUse(lock));
  user.reset();
  EXPECT_FALSE(Exists());
  EXPECT_FALSE(LockExists());
  EXPECT_FALSE(PosixSharedStore::InUse(lock));
  close(lock);

  PlantLeftover(true);
  const int left = shm_open(PosixSharedStore::LockName(name_).c_str(), O_RDONLY | O_CLOEXEC, 0);
  ASSERT_GE(left, 0);
  EXPECT_FALSE(PosixSharedStore::InUse(left)) << "a crash's leftover";
  close(left);
}

// Processes that start at the same moment over a leftover: none of them
// takes it over, and the record they publish is there for all of them
// while they run.
TEST_F(SharedStoreLifetime, ProcessesStartingTogetherNeverAdoptALeftover) {
  constexpr int kRounds = 25, kProcesses = 4;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    PlantLeftover(round % 2 == 0);
    // Each one tells when it has published, and stays until all have.
    int published[2], release[2];
    ASSERT_EQ(pipe(published), 0);
    ASSERT_EQ(pipe(release), 0);
    const auto body = [&](int i) {
      close(published[0]);
      close(release[1]);
      PosixSharedStore store(name_);
      std::array<uint8_t, shared_record::kRecordSize> record{};
      const bool clean = !store.Read(record) || PinField(record) != kLeftPin;
      bool kept = store.Write(RecordWith("p" + std::to_string(i)));
      kept = write(published[1], "x", 1) == 1 && kept;
      char byte;
      [[maybe_unused]] const ssize_t released = read(release[0], &byte, 1);
      kept = kept && store.Read(record) && PinField(record).starts_with("p");
      return clean && kept;
    };
    const auto meanwhile = [&] {
      close(published[1]);
      close(release[0]);
      char byte;
      for (int told = 0; told < kProcesses && read(published[0], &byte, 1) == 1; ++told) {
      }
      close(published[0]);
      close(release[1]);
    };
    EXPECT_EQ(Together(kProcesses, body, meanwhile), 0);
    EXPECT_FALSE(Exists());
    EXPECT_FALSE(LockExists());
  }
}

// Processes that come and go all the time, arriving while others leave:
// a process's record is never removed under it, and when all are gone
// nothing is left.
TEST_F(SharedStoreLifetime, ArrivingWhileOthersLeave) {
  constexpr int kProcesses = 4, kVisits = 150;
  const int failed = Together(kProcesses, [&](int i) {
    for (int visit = 0; visit < kVisits; ++visit) {
      PosixSharedStore store(name_);
      std::array<uint8_t, shared_record::kRecordSize> record{};
      if (!store.Write(RecordWith("p" + std::to_string(i)))) return false;
      if (!store.Read(record) || !PinField(record).starts_with("p")) return false;
    }
    return true;
  });
  EXPECT_EQ(failed, 0);
  EXPECT_FALSE(Exists());
  EXPECT_FALSE(LockExists());
}

}  // namespace
}  // namespace qvl
