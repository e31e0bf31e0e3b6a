// The keypad's seed on Linux: the kernel's random source.
#include <sys/random.h>

#include <cerrno>
#include <random>

#include "ui/models/digit_generator.h"

namespace qvl {

uint32_t SystemRandomSeed() {
  uint32_t seed = 0;
  auto* out = reinterpret_cast<unsigned char*>(&seed);
  size_t got = 0;
  while (got < sizeof seed) {
    const ssize_t n = getrandom(out + got, sizeof seed - got, 0);
    if (n > 0) {
      got += static_cast<size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      break;
    }
  }
  if (got == sizeof seed) return seed;
  // A kernel without getrandom: the library's device-backed source.
  try {
    std::random_device device;
    return device();
  } catch (...) {
    return seed;
  }
}

}  // namespace qvl
