#include "platform/win/shared_mapping.h"

#include <algorithm>
#include <cstring>

#include "platform/win/wide_text.h"

namespace qvl {

WinSharedStore::WinSharedStore(std::wstring name) : name_(std::move(name)) {}

WinSharedStore::~WinSharedStore() {
  if (mapping_ != nullptr) CloseHandle(mapping_);
}

std::wstring WinSharedStore::DefaultName() {
  return L"Local\\FileMap." + WideFromUtf8(UserSid().Text());
}

bool WinSharedStore::Hold(bool create) {
  if (mapping_ != nullptr) return true;
  HANDLE mapping =
      OpenFileMappingW(FILE_MAP_READ | FILE_MAP_WRITE | READ_CONTROL, FALSE, name_.c_str());
  if (mapping == nullptr && create) {
    PrivateSecurity security(user_);
    if (security.attributes() == nullptr) return false;
    mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, security.attributes(), PAGE_READWRITE, 0,
                                 static_cast<DWORD>(kSharedMappingSize), name_.c_str());
    // Lost a race, or the name is taken by another kind of object: the
    // check below decides either way.
  }
  if (mapping == nullptr) return false;
  if (!IsPrivateTo(mapping, SE_KERNEL_OBJECT, user_)) {
    CloseHandle(mapping);
    return false;
  }
  mapping_ = mapping;
  return true;
}

bool WinSharedStore::Read(std::span<uint8_t> record) {
  if (!Hold(/*create=*/false)) return false;
  // The whole mapping: one made smaller elsewhere still maps, and a section
  // is at least a page, more than the record.
  const void* view = MapViewOfFile(mapping_, FILE_MAP_READ, 0, 0, 0);
  if (view == nullptr) return false;
  MEMORY_BASIC_INFORMATION region{};
  const size_t size = VirtualQuery(view, &region, sizeof region) != 0 ? region.RegionSize : 0;
  const size_t got = std::min(size, record.size());
  std::memcpy(record.data(), view, got);
  std::fill(record.begin() + static_cast<std::ptrdiff_t>(got), record.end(), uint8_t{0});
  UnmapViewOfFile(view);
  return true;
}

bool WinSharedStore::Write(std::span<const uint8_t> record) {
  if (!Hold(/*create=*/true)) return false;
  void* view = MapViewOfFile(mapping_, FILE_MAP_WRITE, 0, 0, 0);
  if (view == nullptr) return false;
  MEMORY_BASIC_INFORMATION region{};
  const size_t size = VirtualQuery(view, &region, sizeof region) != 0 ? region.RegionSize : 0;
  const bool fits = record.size() <= size;
  if (fits) {
    std::memcpy(view, record.data(), record.size());
    FlushViewOfFile(view, record.size());
  }
  UnmapViewOfFile(view);
  return fits;
}

}  // namespace qvl
