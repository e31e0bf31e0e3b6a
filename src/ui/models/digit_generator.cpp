#include "ui/models/digit_generator.h"

#include <sys/random.h>

#include <cerrno>
#include <random>

namespace qvl {

int LcgDigitGenerator::NextDigit() {
  state_ = state_ * 214013u + 2531011u;
  return static_cast<int>(((state_ >> 16) & 0x7FFFu) % 10u);
}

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
