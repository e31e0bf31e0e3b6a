/*
 * Runs shared_record_peer as a second process against a per-test shared-memory record. It checks
 * that published values are adopted and that values a session already holds win. It also checks
 * that HostKind 1 gets no record, the object's byte layout and private mode, and that resized
 * objects are survived while open or foreign-owned ones are refused. StayAUser joins this process
 * as a user, so the object outlives each peer run.
 */
#include "engine/shared_record.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "engine/card_session.h"
#include "platform/shared_memory.h"
#include "shared_object_fixture.h"

namespace qvl {
namespace {

// The record is shared between processes that run at the same time: this
// test process stays one of its users while peers come and go.
class SharedRecordTest : public testing_shared::SharedObjectTest {
 protected:
  void StayAUser() {
    staying_ = std::make_unique<PosixSharedStore>(name_);
    ASSERT_TRUE(staying_->Join());
  }
  void TearDown() override {
    // The joined store is dropped before the object is unlinked, so this process leaves the
    // record's users first.
    staying_.reset();
    SharedObjectTest::TearDown();
  }

 private:
  std::unique_ptr<PosixSharedStore> staying_;
};

TEST_F(SharedRecordTest, SecondProcessAdoptsPublishedValues) {
  StayAUser();
  // The peer runs through a shell, so the spaces in the reader name are backslash-escaped to stay
  // one argument.
  RunPeer(
      "publish ReaderName=Virtual\\ PCD\\ 00\\ 00 CardNo=0123456789ABCDEF0123456789ABCDEF "
      "ReaderType=2");
  EXPECT_EQ(RunPeer("adopt"),
            "ReaderName=Virtual PCD 00 00\nCardNo=0123456789ABCDEF0123456789ABCDEF\n"
            "ReaderType=2\n");
}

TEST_F(SharedRecordTest, ValueAlreadyHeldIsNotOverwritten) {
  StayAUser();
  RunPeer("publish ReaderName=Published CardNo=AB ReaderType=2");
  // ReaderName and ReaderType set before adopting keep their values; only the empty CardNo takes
  // the published one.
  EXPECT_EQ(RunPeer("adopt ReaderName=Mine ReaderType=3"),
            "ReaderName=Mine\nCardNo=AB\nReaderType=3\n");
}

TEST_F(SharedRecordTest, ActiveXHostLeavesNoMapping) {
  StayAUser();
  RunPeer("publish HostKind=1 ReaderName=X");
  // Publishing with HostKind 1 leaves no object under the name, though this process has joined.
  EXPECT_FALSE(Exists());
  RunPeer("publish ReaderName=Y");
  // Y was published by a default session, yet a HostKind 1 session adopts nothing.
  EXPECT_EQ(RunPeer("adopt HostKind=1"), "ReaderName=\nCardNo=\nReaderType=0\n");
}

TEST_F(SharedRecordTest, LayoutIsZeroPaddedAndCreatedPrivate) {
  PosixSharedStore store(name_);
  SessionPorts ports;
  ports.shared = &store;
  CardSession s(ports, Settings{});
  // Only the low four bytes of the context appear at offset 0, least significant first; the card
  // handle follows at 4 and the reader type at 8.
  s.Context = 0x1122334455667788ull;
  s.Card = 0xA1B2C3D4u;
  s.ReaderType = 3;
  s.ReaderName = std::string(20, 'R');
  s.CardNo = "CN";
  s.VerifiedPin = std::string(50, '9');  // too long for its field: written empty
  s.PublishSharedRecord();

  struct stat st {};
  const int fd = shm_open(name_.c_str(), O_RDONLY, 0);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(fstat(fd, &st), 0);
  close(fd);
  // The publishing session created the object readable and writable by its owner only, 1024 bytes
  // long.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 1024);

  const auto raw = ReadRaw();
  EXPECT_EQ(std::memcmp(&raw[0], "\x88\x77\x66\x55", 4), 0);
  EXPECT_EQ(std::memcmp(&raw[4], "\xD4\xC3\xB2\xA1", 4), 0);
  EXPECT_EQ(std::memcmp(&raw[8], "\x03\x00\x00\x00", 4), 0);
  // The 50-character pin was written empty, and bytes 12 to 61 are all zero.
  for (size_t i = 12; i < 62; ++i) EXPECT_EQ(raw[i], 0) << i;
  // ReaderName starts at 62 and CardNo at 262, with every byte after CardNo's two characters zero.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&raw[62]), 20), std::string(20, 'R'));
  for (size_t i = 82; i < 162; ++i) EXPECT_EQ(raw[i], 0) << i;
  EXPECT_EQ(raw[262], 'C');
  EXPECT_EQ(raw[263], 'N');
  for (size_t i = 264; i < 1024; ++i) EXPECT_EQ(raw[i], 0) << i;
}

// Another process may shrink or grow the object at any moment: no size of
// it stops a session from publishing or adopting.
TEST_F(SharedRecordTest, AnyObjectSizeAtAnyMomentIsSurvived) {
  PosixSharedStore store(name_);
  SessionPorts ports;
  ports.shared = &store;
  CardSession s(ports, Settings{});
  s.ReaderName = "Reader";
  s.PublishSharedRecord();
  // Sizes run from empty, through one byte and part of the record, to larger than the 1024-byte
  // layout.
  for (const off_t size : {off_t{0}, off_t{1}, off_t{100}, off_t{363}, off_t{4096}}) {
    SCOPED_TRACE(size);
    const int fd = shm_open(name_.c_str(), O_RDWR, 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, size), 0);
    close(fd);
    // Building a session on the store adopts at once, so it reads the resized object before the
    // next publish.
    CardSession other(ports, Settings{});  // adopts what is left of the record
    s.CardNo = "0123";
    s.PublishSharedRecord();
    CardSession after(ports, Settings{});
    // Publishing after a resize restores a full record: a new session adopts both the new CardNo
    // and the earlier ReaderName.
    EXPECT_EQ(after.CardNo, "0123");
    EXPECT_EQ(after.ReaderName, "Reader");
  }
}

// A mapping someone else could read or plant is neither read nor written.
TEST_F(SharedRecordTest, OpenMappingIsRefused) {
  // Made before any session, with mode 0644 and text planted at ReaderName's offset.
  const int fd = shm_open(name_.c_str(), O_RDWR | O_CREAT, 0666);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(fchmod(fd, 0644), 0);
  ASSERT_EQ(ftruncate(fd, 1024), 0);
  const char planted[] = "Planted";
  ASSERT_EQ(pwrite(fd, planted, sizeof planted, 62), static_cast<ssize_t>(sizeof planted));
  close(fd);

  EXPECT_EQ(RunPeer("adopt"), "ReaderName=\nCardNo=\nReaderType=0\n");
  RunPeer("publish ReaderName=Secret");
  const auto raw = ReadRaw();
  // The refused object is not written: the planted text remains and the published name is absent.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&raw[62])), "Planted");
}

TEST_F(SharedRecordTest, ForeignOwnerIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to create a mapping owned by someone else";
  const int fd = shm_open(name_.c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, 1024), 0);
  const char planted[] = "Planted";
  ASSERT_EQ(pwrite(fd, planted, sizeof planted, 62), static_cast<ssize_t>(sizeof planted));
  // Ownership moves to another user id, which needs root; the mode stays 0600.
  ASSERT_EQ(fchown(fd, 65534, 65534), 0);
  close(fd);
  // A private record owned by another user is still not adopted.
  EXPECT_EQ(RunPeer("adopt"), "ReaderName=\nCardNo=\nReaderType=0\n");
}

}  // namespace
}  // namespace qvl
