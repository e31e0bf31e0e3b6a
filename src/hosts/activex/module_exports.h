// The module's COM entry points, for code linked with the control itself
// (tests hosting it in-process). Containers look them up by name in the
// loaded module.
#pragma once

#include "hosts/activex/com_api.h"

extern "C" {
qvl::com::HRESULT DllGetClassObject(const qvl::com::CLSID& clsid, const qvl::com::IID& riid,
                                    void** object);
qvl::com::HRESULT DllCanUnloadNow();
qvl::com::HRESULT DllRegisterServer();
qvl::com::HRESULT DllUnregisterServer();
}
