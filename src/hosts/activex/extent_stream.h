// The control's persisted properties in a stream: its extent, as the named
// values "_cx" and "_cy" (HIMETRIC).
//
// Record (little-endian): a uint32 count, then per property a uint16 name
// length in UTF-16 units, the name, and an int32 value. Loading skips
// names it does not know, so a later record may carry more.
#pragma once

#include <cstdint>

#include "hosts/activex/com_api.h"

namespace qvl::activex {

com::HRESULT WriteExtent(com::IStream* stream, const com::SIZEL& extent);
// Reads a record into extent; on failure extent is unchanged and the
// result is STG_E_READFAULT (short stream) or E_FAIL (malformed record).
com::HRESULT ReadExtent(com::IStream* stream, com::SIZEL* extent);
uint64_t ExtentRecordSize();

}  // namespace qvl::activex
