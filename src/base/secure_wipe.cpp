#include "base/secure_wipe.h"

#include <cstring>

namespace qvl {

void SecureWipe(void* data, size_t size) {
  if (data == nullptr || size == 0) return;
  std::memset(data, 0, size);
  // The compiler must assume the zeroed bytes are read afterwards, so it
  // never drops the store as dead (what explicit_bzero promises; the C
  // library on Windows has none, and g++ and clang both honour this).
  __asm__ __volatile__("" : : "r"(data) : "memory");
}

void SecureWipe(std::string& text) {
  SecureWipe(text.data(), text.size());
  text.clear();
}

}  // namespace qvl
