// POSIX shared memory for the shared session record, named per user and
// usable only when it belongs to the calling user with no group or other
// access, so that another account can neither plant nor read it. The
// record is read and written with pread and pwrite on each use, never
// mapped: a mapping of an object that another process truncates kills the
// process that touches it.
//
// The record lives as long as the processes that use it, as a named
// mapping does: a store joins the record's users on its first use and
// leaves them when it is destroyed (the process's orderly end). The last
// user to leave wipes and removes the record; the first user to arrive
// wipes and removes a record that no running process uses (one a crashed
// process left), so nothing of a process that is gone, its PIN least of
// all, is ever taken over. Users are counted by a lock on a companion
// object beside the record ("<name>.lock"), which the kernel lets go of
// when a process dies.
#pragma once

#include <string>

#include "engine/shared_store.h"

namespace qvl {

class PosixSharedStore : public SharedStore {
 public:
  // name: the object's name ("/FileMap." and the user id by default).
  explicit PosixSharedStore(std::string name = DefaultName());
  // Leaves the users of the record; the last one wipes and removes it.
  ~PosixSharedStore() override;
  PosixSharedStore(const PosixSharedStore&) = delete;
  PosixSharedStore& operator=(const PosixSharedStore&) = delete;

  bool Read(std::span<uint8_t> record) override;
  bool Write(std::span<const uint8_t> record) override;

  static std::string DefaultName();
  // The companion object whose lock counts the record's users.
  static std::string LockName(const std::string& name);
  const std::string& name() const { return name_; }

  // Whether a running process uses the record whose companion object is
  // open on lock_fd (read-only is enough). Only looks: the caller does not
  // become a user, and a user arriving or leaving meanwhile is not held up.
  static bool InUse(int lock_fd);
  // Takes the lock that makes a process one of the record's users, on the
  // companion object open on lock_fd for reading and writing; it is held
  // until that descriptor is closed. Join takes it behind its door; a
  // test stands for a running user with it.
  static bool HoldUse(int lock_fd);

  // Becomes one of the record's users, as the first Read or Write does
  // (once; true afterwards). False when the companion object is missing
  // and cannot be made, or is not private to this user: then the record is
  // not used at all.
  bool Join();
  // Stops being one of the record's users now, as the destructor does; the
  // last user wipes and removes the record. For a process about to end
  // without running its destructors (_exit). A later Read or Write joins
  // again.
  void Leave();

 private:
  // The object opened for reading and writing, or -1 when it is missing
  // (and not created) or not private to this user.
  int Open(bool create) const;

  std::string name_;
  int user_fd_ = -1;  // the companion object, holding this process's lock
};

}  // namespace qvl
