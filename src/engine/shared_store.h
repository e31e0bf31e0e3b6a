// The per-user shared memory through which browser processes exchange the
// shared session record. The engine sees only this port; the platform
// implements it with POSIX shared memory.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qvl {

inline constexpr size_t kSharedMappingSize = 1024;

class SharedStore {
 public:
  virtual ~SharedStore() = default;
  // The kSharedMappingSize bytes of the mapping, or null when it cannot be
  // used. With create, a missing mapping is created; without, only an
  // existing one is opened. Once mapped, the view stays mapped.
  virtual uint8_t* Map(bool create) = 0;
  // Makes the first length bytes visible to other processes.
  virtual void Flush(size_t length) = 0;
};

}  // namespace qvl
