// Time as the engine sees it: injected so that no test waits real seconds.
#pragma once

#include <cstdint>

namespace qvl {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual int64_t NowMs() = 0;
  virtual void SleepMs(uint32_t ms) = 0;
};

// The system's monotonic clock and a real sleep.
class SystemClock : public Clock {
 public:
  int64_t NowMs() override;
  void SleepMs(uint32_t ms) override;
  static SystemClock& Instance();
};

}  // namespace qvl
