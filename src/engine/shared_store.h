// The per-user shared object through which browser processes exchange the
// shared session record. The engine sees only this port; the platform
// implements it with POSIX shared memory.
//
// The record is copied in and out, never used in place: another process
// may shrink, grow or replace the object at any moment, and no size or
// content of it may crash the reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace qvl {

// The object's size, as every process of the product creates it.
inline constexpr size_t kSharedMappingSize = 1024;

class SharedStore {
 public:
  virtual ~SharedStore() = default;
  // Fills record from the start of the object; bytes the object does not
  // hold read as zero. False (record untouched) when there is no usable
  // object.
  virtual bool Read(std::span<uint8_t> record) = 0;
  // Writes record at the start of the object, creating it when missing.
  // False when there is no usable object.
  virtual bool Write(std::span<const uint8_t> record) = 0;
};

}  // namespace qvl
