// The keypad's seed on Windows: the system's random source (rand_s draws
// from RtlGenRandom, never from the clock).
#define _CRT_RAND_S
#include <stdlib.h>

#include "ui/models/digit_generator.h"

namespace qvl {

uint32_t SystemRandomSeed() {
  unsigned int seed = 0;
  if (rand_s(&seed) != 0) return 0;
  return seed;
}

}  // namespace qvl
