/*
 * A process-wide atomic count that AddModuleLock raises, ReleaseModuleLock lowers and ModuleLocks
 * reads.
 */
#include "hosts/activex/module_state.h"

#include <atomic>

namespace qvl::activex {
namespace {

std::atomic<long> locks{0};

}  // namespace

void AddModuleLock() {
  ++locks;
}

void ReleaseModuleLock() {
  --locks;
}

long ModuleLocks() {
  return locks.load();
}

}  // namespace qvl::activex
