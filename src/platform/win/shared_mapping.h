// The shared session record on Windows: a named file mapping backed by the
// paging file, "Local\FileMap." and the user's SID (the user's session
// namespace), made with a DACL that grants the current user alone. A
// mapping that is someone else's or that anybody else may open is refused,
// never read or written. The record is copied in and out through a view
// per use, never used in place.
//
// A named mapping lives while a handle to it is open: the store keeps the
// one it created or opened for the life of the process, so a record it
// published stays for the other processes until the last one ends.
#pragma once

#include <windows.h>

#include <string>

#include "engine/shared_store.h"
#include "platform/win/private_object.h"

namespace qvl {

class WinSharedStore : public SharedStore {
 public:
  // name: the mapping's name ("Local\FileMap." and the user's SID by
  // default).
  explicit WinSharedStore(std::wstring name = DefaultName());
  ~WinSharedStore() override;
  WinSharedStore(const WinSharedStore&) = delete;
  WinSharedStore& operator=(const WinSharedStore&) = delete;

  bool Read(std::span<uint8_t> record) override;
  bool Write(std::span<const uint8_t> record) override;

  static std::wstring DefaultName();
  const std::wstring& name() const { return name_; }

 private:
  // The mapping, held from here on; false when it is missing (and not
  // created) or not private to this user.
  bool Hold(bool create);

  std::wstring name_;
  UserSid user_;
  HANDLE mapping_ = nullptr;
};

}  // namespace qvl
