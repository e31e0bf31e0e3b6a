// A clock for tests: time passes only when the engine sleeps, and every
// sleep is recorded.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/clock.h"

namespace qvl::testing_support {

class FakeClock : public Clock {
 public:
  int64_t NowMs() override { return now_ms_; }
  void SleepMs(uint32_t ms) override {
    now_ms_ += ms;
    sleeps.push_back(ms);
  }
  std::vector<uint32_t> sleeps;

 private:
  int64_t now_ms_ = 0;
};

}  // namespace qvl::testing_support
