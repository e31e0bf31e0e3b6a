#include "platform/shared_memory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

namespace qvl {
namespace {

// How the users of the record are counted.
//
// Every user holds a shared lock on byte 1 of the companion object
// (kUserByte) from the moment it joins until it leaves or dies: the
// kernel drops a dead process's locks, so "no shared lock on byte 1" means
// "no running process uses the record". The locks are open-file-description
// locks (F_OFD_*): they belong to the store's own descriptor, so that two
// stores in one process count as two users and closing some other
// descriptor of the object drops nothing, and a conversion between shared
// and exclusive is atomic.
//
// Arriving and leaving are decisions about the others ("am I the only
// user?"), so they are made one at a time, behind an exclusive lock on
// byte 0 (kDoorByte), held only while a process joins or leaves (never
// across anything that waits for someone else).
//
// Joining, behind the door:
//   1. take the shared user lock;
//   2. try to make it exclusive without waiting. That succeeds only when
//      no other process holds a user lock: then whatever record exists was
//      left by processes that are gone (none can be joining: the door is
//      ours), and it is wiped and removed before anything is read from it.
//      The lock goes back to shared (atomically, and nobody could join
//      meanwhile anyway: the door is still ours);
//   3. leave the door.
// Leaving, behind the door: try to make the user lock exclusive without
// waiting; if that succeeds this is the last user, and it wipes and
// removes the record and the companion object. Then the descriptor is
// closed, which lets go of every lock.
//
// Why this holds up:
//  - Nothing is read or written without a shared user lock, and nothing is
//    wiped without an exclusive one, so no running user's record is ever
//    removed under it, and the exclusive lock is only ever had by a
//    process that saw no other user.
//  - Two processes starting together pass the door one after the other:
//    the first finds itself alone and wipes any leftover; the second finds
//    the first and keeps what the first publishes.
//  - A process arriving while the last one leaves waits at the door of the
//    companion object the leaver is removing. Once through, it checks that
//    the name still leads to the object it holds; if not (the leaver
//    removed it), it starts again on a new one. The companion object is
//    only removed behind its own door, so a process that holds the door of
//    an object the name still leads to holds the one every other process
//    will meet.
//  - A process that dies holding the door lets go of it with its other
//    locks; one that dies between two steps leaves a record that the next
//    arrival, finding no user, wipes.
constexpr off_t kDoorByte = 0;
constexpr off_t kUserByte = 1;

// A lock of the given type (or F_UNLCK) on one byte of the companion object.
bool Lock(int fd, off_t byte, short type, bool wait) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = byte;
  lock.l_len = 1;
  int rc;
  do {
    rc = fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock);
  } while (rc != 0 && errno == EINTR);
  return rc == 0;
}

// An object we may trust: ours, and closed to everybody else.
bool IsPrivateToUs(const struct stat& st) {
  return st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

// How often opening-or-creating tries again when the object comes and goes
// between the two (made by one process, removed by its last user, while
// this one looked).
constexpr int kOpenAttempts = 16;

// The object opened for reading and writing, created private when missing
// and create is set; -1 when it is missing or not private to us.
int OpenPrivate(const std::string& name, bool create, struct stat* st) {
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < kOpenAttempts; ++attempt) {
    fd = shm_open(name.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0);
    if (fd >= 0 || errno != ENOENT || !create) break;
    fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) break;  // EEXIST: another made it meanwhile; open that
  }
  if (fd < 0) return -1;
  if (fstat(fd, st) != 0 || !IsPrivateToUs(*st)) {
    close(fd);
    return -1;
  }
  return fd;
}

// Whether the name still leads to the object open on fd.
bool StillNamed(const std::string& name, int fd) {
  const int again = shm_open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC, 0);
  if (again < 0) return false;
  struct stat held {};
  struct stat named {};
  const bool same = fstat(fd, &held) == 0 && fstat(again, &named) == 0 &&
                    held.st_dev == named.st_dev && held.st_ino == named.st_ino;
  close(again);
  return same;
}

// Zeroes the part of the record the product writes, drops the rest, and
// removes the name. Zeroed first, so that a process that still has it
// open (whatever it is) reads nothing of it. A record that is not ours
// alone is left as it is: it is never used, and it is not ours to remove.
void WipeRecord(const std::string& name) {
  struct stat st {};
  const int fd = OpenPrivate(name, /*create=*/false, &st);
  if (fd < 0) return;
  static constexpr std::array<uint8_t, kSharedMappingSize> kZeros{};
  const size_t used = std::min(static_cast<size_t>(st.st_size), kZeros.size());
  if (pwrite(fd, kZeros.data(), used, 0) != static_cast<ssize_t>(used) || ftruncate(fd, 0) != 0) {
    // Removed all the same: nobody uses it, and nobody will find it.
  }
  shm_unlink(name.c_str());
  close(fd);
}

// Joining gives up after this many companion objects removed under it in
// a row (each by a last user leaving just then).
constexpr int kJoinAttempts = 16;

}  // namespace

PosixSharedStore::PosixSharedStore(std::string name) : name_(std::move(name)) {}

PosixSharedStore::~PosixSharedStore() {
  Leave();
}

std::string PosixSharedStore::DefaultName() {
  return "/FileMap." + std::to_string(geteuid());
}

std::string PosixSharedStore::LockName(const std::string& name) {
  return name + ".lock";
}

bool PosixSharedStore::InUse(int lock_fd) {
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = kUserByte;
  probe.l_len = 1;
  return fcntl(lock_fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
}

bool PosixSharedStore::HoldUse(int lock_fd) {
  return Lock(lock_fd, kUserByte, F_RDLCK, /*wait=*/false);
}

bool PosixSharedStore::Join() {
  if (user_fd_ >= 0) return true;
  const std::string lock_name = LockName(name_);
  for (int attempt = 0; attempt < kJoinAttempts; ++attempt) {
    struct stat st {};
    const int fd = OpenPrivate(lock_name, /*create=*/true, &st);
    if (fd < 0) return false;
    if (!Lock(fd, kDoorByte, F_WRLCK, /*wait=*/true)) {
      close(fd);
      return false;
    }
    if (!StillNamed(lock_name, fd)) {  // the last user removed it while we waited
      close(fd);
      continue;
    }
    if (!HoldUse(fd)) {
      close(fd);
      return false;
    }
    if (Lock(fd, kUserByte, F_WRLCK, /*wait=*/false)) {
      WipeRecord(name_);  // no other user: a leftover of processes that are gone
      Lock(fd, kUserByte, F_RDLCK, /*wait=*/false);
    }
    Lock(fd, kDoorByte, F_UNLCK, /*wait=*/false);
    user_fd_ = fd;
    return true;
  }
  return false;
}

void PosixSharedStore::Leave() {
  if (user_fd_ < 0) return;
  if (Lock(user_fd_, kDoorByte, F_WRLCK, /*wait=*/true) &&
      Lock(user_fd_, kUserByte, F_WRLCK, /*wait=*/false)) {
    WipeRecord(name_);  // the last user
    shm_unlink(LockName(name_).c_str());
  }
  close(user_fd_);
  user_fd_ = -1;
}

int PosixSharedStore::Open(bool create) const {
  struct stat st {};
  const int fd = OpenPrivate(name_, create, &st);
  if (fd < 0) return -1;
  // Other processes of the product may map the whole object.
  if (create && static_cast<size_t>(st.st_size) < kSharedMappingSize &&
      ftruncate(fd, kSharedMappingSize) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool PosixSharedStore::Read(std::span<uint8_t> record) {
  if (!Join()) return false;
  const int fd = Open(/*create=*/false);
  if (fd < 0) return false;
  size_t got = 0;
  while (got < record.size()) {
    const ssize_t n = pread(fd, record.data() + got, record.size() - got, static_cast<off_t>(got));
    if (n <= 0) break;  // the end of a shorter object, or an error: the rest reads as zero
    got += static_cast<size_t>(n);
  }
  std::fill(record.begin() + static_cast<std::ptrdiff_t>(got), record.end(), uint8_t{0});
  close(fd);
  return true;
}

bool PosixSharedStore::Write(std::span<const uint8_t> record) {
  if (!Join()) return false;
  const int fd = Open(/*create=*/true);
  if (fd < 0) return false;
  size_t put = 0;
  while (put < record.size()) {
    const ssize_t n = pwrite(fd, record.data() + put, record.size() - put, static_cast<off_t>(put));
    if (n <= 0) break;
    put += static_cast<size_t>(n);
  }
  close(fd);
  return put == record.size();
}

}  // namespace qvl
