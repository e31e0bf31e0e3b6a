#include "host_stand.h"

#include "hosts/process_session.h"

namespace qvl {

fuzz::FuzzStand& fuzz::ProcessStand() {
  // Never destroyed: the host shells may reach it until the process ends.
  static FuzzStand* stand = new FuzzStand;
  return *stand;
}

CardSession& ProcessSession() {
  return *fuzz::ProcessStand().session;
}

}  // namespace qvl
