/*
 * The real clock: monotonic milliseconds and a blocking sleep, with one shared instance.
 */
#include "engine/clock.h"

#include <chrono>
#include <thread>

namespace qvl {

int64_t SystemClock::NowMs() {
  using namespace std::chrono;
  // Counts from an unspecified start, so only differences between readings mean anything.
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void SystemClock::SleepMs(uint32_t ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

SystemClock& SystemClock::Instance() {
  static SystemClock clock;
  return clock;
}

}  // namespace qvl
