/*
 * Converts UTF-8 to the runtime's wide strings and implements the working members of the page
 * moniker, the client site and the memory stream. GetMoniker records each request and then,
 * depending on its mode, either fails or hands out a new PageMoniker. That moniker's
 * GetDisplayName returns a CoTaskMemAlloc copy of the page address, which the caller frees.
 * MemoryStream keeps a byte vector and a position that may lie past its end; reads stop short
 * there and writes grow the vector.
 */
#include "container_objects.h"

#include <algorithm>
#include <cstring>

namespace qvl::activex_container {

OleString OleText(std::string_view utf8) {
  BSTR text = BstrFromUtf8(utf8);
  // Copying SysStringLen characters leaves out the BSTR's terminator, so the result holds only the
  // text.
  OleString copy(text, SysStringLen(text));
  SysFreeString(text);
  return copy;
}

HRESULT PageMoniker::GetDisplayName(IBindCtx*, IMoniker*, LPOLESTR* name) {
  if (name == nullptr) return E_POINTER;
  *name = nullptr;
  if (fails_) return E_FAIL;
  // The count includes the terminator: "ab" needs 3 * sizeof(OLECHAR), and c_str() supplies that
  // final zero.
  const size_t bytes = (display_name_.size() + 1) * sizeof(OLECHAR);
  auto* copy = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
  if (copy == nullptr) return E_OUTOFMEMORY;
  std::memcpy(copy, display_name_.c_str(), bytes);
  *name = copy;
  return S_OK;
}

HRESULT ClientSite::GetMoniker(DWORD assign, DWORD which, IMoniker** moniker) {
  if (moniker == nullptr) return E_POINTER;
  *moniker = nullptr;
  // The request is recorded before the mode check, so requests refused under kNoMoniker are
  // counted too.
  requests_.emplace_back(assign, which);
  if (mode_ == MonikerMode::kNoMoniker) return E_NOTIMPL;
  *moniker = new PageMoniker(OleText(page_url_), mode_ == MonikerMode::kNoDisplayName);
  return S_OK;
}

HRESULT MemoryStream::Read(void* buffer, ULONG size, ULONG* read) {
  // After a Seek past the end, min keeps available at 0: with 10 bytes and position 12, a read
  // copies nothing.
  const size_t available = bytes_.size() - std::min(position_, bytes_.size());
  const size_t count = std::min<size_t>(size, available);
  if (count > 0) std::memcpy(buffer, bytes_.data() + position_, count);
  position_ += count;
  if (read != nullptr) *read = static_cast<ULONG>(count);
  // A short read, including a read at the end, returns S_FALSE with *read holding the count; a
  // zero-size request returns S_OK.
  return count == size ? S_OK : S_FALSE;
}

HRESULT MemoryStream::Write(const void* buffer, ULONG size, ULONG* written) {
  // Writing beyond the end zero-fills the gap: at position 12 of 10 bytes, bytes 10 and 11 become
  // 0.
  if (position_ + size > bytes_.size()) bytes_.resize(position_ + size);
  if (size > 0) std::memcpy(bytes_.data() + position_, buffer, size);
  position_ += size;
  if (written != nullptr) *written = size;
  return S_OK;
}

HRESULT MemoryStream::Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) {
  int64_t base = 0;
  if (origin == STREAM_SEEK_CUR) {
    base = static_cast<int64_t>(position_);
  } else if (origin == STREAM_SEEK_END) {
    base = static_cast<int64_t>(bytes_.size());
  } else if (origin != STREAM_SEEK_SET) {
    return E_INVALIDARG;
  }
  const int64_t target = base + move.QuadPart;
  // A negative target fails and leaves the position unchanged; STREAM_SEEK_END with -4 on 10 bytes
  // gives 6.
  if (target < 0) return E_INVALIDARG;
  position_ = static_cast<size_t>(target);
  if (position != nullptr) position->QuadPart = position_;
  return S_OK;
}

HRESULT MemoryStream::SetSize(ULARGE_INTEGER size) {
  // The position is not clamped here; a later Read past the new end just returns no bytes.
  bytes_.resize(static_cast<size_t>(size.QuadPart));
  return S_OK;
}

}  // namespace qvl::activex_container
