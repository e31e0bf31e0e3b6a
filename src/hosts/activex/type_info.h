// The control's type information, from the type library its module
// carries: on Windows the module's TYPELIB resource, loaded by the
// automation runtime. On Linux the library is a registered description, not
// a loadable ITypeLib, so there is none: containers there go by the member
// names (IDispatch::GetIDsOfNames) alone.
#pragma once

#include "hosts/activex/com_api.h"

namespace qvl::activex {

// Whether the module carries a type library the platform can load.
bool HasTypeLibrary();

// The type information of guid (CLSID_QuorvelATM for the class,
// IID_IQuorvelATM for the interface) from the module's type library. The
// reference returned is the caller's; *info is null on failure.
com::HRESULT LoadTypeInfo(const com::GUID& guid, com::ITypeInfo** info);

}  // namespace qvl::activex
