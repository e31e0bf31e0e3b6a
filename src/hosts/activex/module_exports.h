// The module's COM entry points, for code linked with the control itself
// (tests hosting it in-process). Containers look them up with dlsym.
#pragma once

#include "hosts/activex/com/com_types.h"

extern "C" {
qvl::com::HRESULT DllGetClassObject(qvl::com::REFCLSID clsid, qvl::com::REFIID riid, void** object);
qvl::com::HRESULT DllCanUnloadNow();
qvl::com::HRESULT DllRegisterServer();
qvl::com::HRESULT DllUnregisterServer();
}
