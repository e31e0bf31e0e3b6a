// An invariant of the product that a fuzz run must never see broken. A
// violation aborts, which is what the fuzzer reports and saves the input
// for, and what a replay test fails on.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace qvl::fuzz {

[[noreturn]] inline void Violation(const char* what, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: invariant violated: %s\n", file, line, what);
  std::abort();
}

}  // namespace qvl::fuzz

#define QVL_FUZZ_REQUIRE(condition, what) \
  ((condition) ? static_cast<void>(0) : ::qvl::fuzz::Violation(what, __FILE__, __LINE__))
