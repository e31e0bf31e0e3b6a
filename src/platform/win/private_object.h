// Kernel objects (a file mapping, a file) private to the current user: a
// security descriptor whose DACL grants the user's SID alone, and the check
// that an object someone else may have made first is ours and closed to
// everybody else. The Windows side of "created with mode 0600 and checked
// with fstat" on Linux.
#pragma once

#include <windows.h>
// (after windows.h)
#include <accctrl.h>

#include <string>
#include <vector>

namespace qvl {

// The current user's SID, from the process token; empty when it cannot be
// read (then nothing counts as private).
class UserSid {
 public:
  UserSid();
  bool valid() const { return !bytes_.empty(); }
  PSID get() const { return const_cast<BYTE*>(bytes_.data()); }
  // S-1-5-21-..., for names per user; empty when not valid.
  std::string Text() const;

 private:
  std::vector<BYTE> bytes_;
};

// A security descriptor granting the user all access and nobody else any
// (no inherited entries), for SECURITY_ATTRIBUTES when an object is made.
class PrivateSecurity {
 public:
  explicit PrivateSecurity(const UserSid& user);
  PrivateSecurity(const PrivateSecurity&) = delete;
  PrivateSecurity& operator=(const PrivateSecurity&) = delete;
  // Null when the descriptor could not be built: make nothing then.
  SECURITY_ATTRIBUTES* attributes() { return ok_ ? &attributes_ : nullptr; }

 private:
  std::vector<BYTE> acl_;
  SECURITY_DESCRIPTOR descriptor_{};
  SECURITY_ATTRIBUTES attributes_{};
  bool ok_ = false;
};

// True when the object is owned by user and its DACL allows nobody but
// user (a missing DACL, which allows everybody, is not private).
bool IsPrivateTo(HANDLE object, SE_OBJECT_TYPE type, const UserSid& user);

}  // namespace qvl
