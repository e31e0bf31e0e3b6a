// POSIX shared memory for the shared session record, named per user and
// usable only when it belongs to the calling user with no group or other
// access, so that another account can neither plant nor read it. The
// record is read and written with pread and pwrite on each use, never
// mapped: a mapping of an object that another process truncates kills the
// process that touches it.
#pragma once

#include <string>

#include "engine/shared_store.h"

namespace qvl {

class PosixSharedStore : public SharedStore {
 public:
  // name: the object's name ("/FileMap." and the user id by default).
  explicit PosixSharedStore(std::string name = DefaultName());

  bool Read(std::span<uint8_t> record) override;
  bool Write(std::span<const uint8_t> record) override;

  static std::string DefaultName();
  const std::string& name() const { return name_; }

 private:
  // The object opened for reading and writing, or -1 when it is missing
  // (and not created) or not private to this user.
  int Open(bool create) const;

  std::string name_;
};

}  // namespace qvl
