// The summary --trace gives after the command, on both platforms.
#include <algorithm>
#include <cstdio>

#include "doctor/trace_run.h"

namespace qvl::doctor {

void TellTraced(const std::string& path, size_t before) {
  std::fflush(stdout);
  const size_t total = CountTracedExchanges(path);
  std::printf("quorvel-atm-doctor: the trace %s holds %zu card exchange%s", path.c_str(), total,
              total == 1 ? "" : "s");
  if (before > 0) std::printf(" (%zu from this run)", total - std::min(before, total));
  std::printf("\n");
}

}  // namespace qvl::doctor
