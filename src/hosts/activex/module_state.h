// What keeps the module in use: live controls, outside references to the
// class factory and LockServer locks. DllCanUnloadNow answers from it.
#pragma once

namespace qvl::activex {

void AddModuleLock();
void ReleaseModuleLock();
long ModuleLocks();

}  // namespace qvl::activex
