// POSIX shared memory for the shared session record, named per user and
// usable only when it belongs to the calling user with no group or other
// access, so that another account can neither plant nor read it.
#pragma once

#include <string>

#include "engine/shared_store.h"

namespace qvl {

class PosixSharedStore : public SharedStore {
 public:
  // name: the object's name ("/FileMap." and the user id by default).
  explicit PosixSharedStore(std::string name = DefaultName());
  ~PosixSharedStore() override;
  PosixSharedStore(const PosixSharedStore&) = delete;
  PosixSharedStore& operator=(const PosixSharedStore&) = delete;

  uint8_t* Map(bool create) override;
  void Flush(size_t length) override;

  static std::string DefaultName();
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  uint8_t* view_ = nullptr;
};

}  // namespace qvl
