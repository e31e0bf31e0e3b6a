/*
 * Stores the control's extent in a stream as a count followed by named 32-bit properties, and
 * reads it back. ReadExtent takes records written by WriteExtent and also records with other names
 * in them, and changes the caller's extent only when the whole record reads without error.
 */
#include "hosts/activex/extent_stream.h"

#include <string_view>

namespace qvl::activex {
namespace {

using namespace com;

constexpr std::u16string_view kWidthName = u"_cx";
constexpr std::u16string_view kHeightName = u"_cy";
// ReadExtent accepts at most these; a name longer than 64 UTF-16 units is refused before it can
// overrun the fixed name buffer.
constexpr uint32_t kMaxProperties = 16;
constexpr uint16_t kMaxNameLength = 64;

// A short write is an error too, even when the stream's own call succeeded.
HRESULT WriteAll(IStream* stream, const void* data, ULONG size) {
  ULONG written = 0;
  const HRESULT hr = stream->Write(data, size, &written);
  if (FAILED(hr)) return hr;
  return written == size ? S_OK : STG_E_WRITEFAULT;
}

HRESULT ReadAll(IStream* stream, void* data, ULONG size) {
  ULONG read = 0;
  const HRESULT hr = stream->Read(data, size, &read);
  if (FAILED(hr)) return hr;
  return read == size ? S_OK : STG_E_READFAULT;
}

// Each property is a 16-bit name length in UTF-16 units, then the name with no NUL, then the
// value.
HRESULT WriteProperty(IStream* stream, std::u16string_view name, int32_t value) {
  const auto length = static_cast<uint16_t>(name.size());
  HRESULT hr = WriteAll(stream, &length, sizeof length);
  if (SUCCEEDED(hr))
    hr = WriteAll(stream, name.data(), static_cast<ULONG>(name.size() * sizeof(char16_t)));
  if (SUCCEEDED(hr)) hr = WriteAll(stream, &value, sizeof value);
  return hr;
}

}  // namespace

HRESULT WriteExtent(IStream* stream, const SIZEL& extent) {
  const uint32_t count = 2;
  HRESULT hr = WriteAll(stream, &count, sizeof count);
  if (SUCCEEDED(hr)) hr = WriteProperty(stream, kWidthName, extent.cx);
  if (SUCCEEDED(hr)) hr = WriteProperty(stream, kHeightName, extent.cy);
  return hr;
}

HRESULT ReadExtent(IStream* stream, SIZEL* extent) {
  uint32_t count = 0;
  if (const HRESULT hr = ReadAll(stream, &count, sizeof count); FAILED(hr)) return hr;
  if (count > kMaxProperties) return E_FAIL;
  // Starting from the caller's extent keeps a dimension the record does not name.
  SIZEL loaded = *extent;
  for (uint32_t i = 0; i < count; ++i) {
    uint16_t length = 0;
    if (const HRESULT hr = ReadAll(stream, &length, sizeof length); FAILED(hr)) return hr;
    if (length > kMaxNameLength) return E_FAIL;
    char16_t name[kMaxNameLength];
    int32_t value = 0;
    HRESULT hr = ReadAll(stream, name, length * static_cast<ULONG>(sizeof(char16_t)));
    if (SUCCEEDED(hr)) hr = ReadAll(stream, &value, sizeof value);
    if (FAILED(hr)) return hr;
    const std::u16string_view key(name, length);
    // Other names are read and ignored; a negative width or height fails the whole load.
    if ((key == kWidthName || key == kHeightName) && value < 0) return E_FAIL;
    if (key == kWidthName) loaded.cx = value;
    if (key == kHeightName) loaded.cy = value;
  }
  *extent = loaded;
  return S_OK;
}

// With two three-unit names this is 4 + 2 × (2 + 6 + 4) = 28 bytes.
uint64_t ExtentRecordSize() {
  const auto property = [](std::u16string_view name) {
    return sizeof(uint16_t) + name.size() * sizeof(char16_t) + sizeof(int32_t);
  };
  return sizeof(uint32_t) + property(kWidthName) + property(kHeightName);
}

}  // namespace qvl::activex
