// The pcsc-lite port's own contexts on the real pcscd.
#include <PCSC/winscard.h>
#include <gtest/gtest.h>

#include "engine/pcsc_port.h"
#include "platform/pcsc_lite_port.h"

namespace qvl {
namespace {

// What the port established and still holds is released when the port
// goes; what was released already, or never came from it, is left alone.
TEST(PcscLitePortOnPcscd, ReleasesTheContextsItHoldsWhenItGoes) {
  SCARDCONTEXT foreign = 0;
  ASSERT_EQ(SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &foreign), SCARD_S_SUCCESS);
  PcscContext held = 0, released = 0;
  {
    PcscLitePort port;
    ASSERT_EQ(port.EstablishContext(kScopeUser, &held), 0);
    ASSERT_EQ(port.EstablishContext(kScopeUser, &released), 0);
    ASSERT_EQ(port.ReleaseContext(released), 0);
    EXPECT_EQ(SCardIsValidContext(static_cast<SCARDCONTEXT>(held)), SCARD_S_SUCCESS);
  }
  EXPECT_EQ(SCardIsValidContext(static_cast<SCARDCONTEXT>(held)), SCARD_E_INVALID_HANDLE);
  EXPECT_EQ(SCardIsValidContext(foreign), SCARD_S_SUCCESS);
  SCardReleaseContext(foreign);
}

}  // namespace
}  // namespace qvl
