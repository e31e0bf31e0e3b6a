// Where the keypad's candidate digits come from. The shuffle exists to
// defeat click logging, so the production generator is seeded from the
// operating system's random source, never from the clock; tests inject
// their own sequence.
#pragma once

#include <cstdint>

namespace qvl {

class DigitGenerator {
 public:
  virtual ~DigitGenerator() = default;
  // The next candidate digit, 0 to 9.
  virtual int NextDigit() = 0;
};

// The keypad's 32-bit linear congruential generator: each draw advances the
// state by state * 214013 + 2531011 and yields bits 16..30 modulo 10.
class LcgDigitGenerator : public DigitGenerator {
 public:
  explicit LcgDigitGenerator(uint32_t seed) : state_(seed) {}
  int NextDigit() override;

 private:
  uint32_t state_;
};

// A seed from the operating system's random source (getrandom on Linux,
// rand_s on Windows).
uint32_t SystemRandomSeed();

// The production generator: the LCG seeded from SystemRandomSeed().
class SystemDigitGenerator : public LcgDigitGenerator {
 public:
  SystemDigitGenerator() : LcgDigitGenerator(SystemRandomSeed()) {}
};

}  // namespace qvl
