// The COM names the control code uses, in namespace qvl::com: on Windows
// the system's own (the types, interfaces and automation functions of the
// Windows headers, and four text helpers of ours beside them), elsewhere
// our stand-in with the same names and layouts (com/). Control code writes
// HRESULT values (S_OK, E_FAIL, ...) unqualified: on Windows they are
// macros.
#pragma once

#ifdef _WIN32

#include <windows.h>
// windows.h first: the COM headers build on it.
#include <oaidl.h>
#include <objsafe.h>
#include <ocidl.h>
#include <oleauto.h>

#include <string>
#include <string_view>

namespace qvl::com {

using ::BSTR;
using ::CLSID;
using ::DISPID;
using ::DISPPARAMS;
using ::DWORD;
using ::EXCEPINFO;
using ::GUID;
using ::HRESULT;
using ::IDispatch;
using ::IID;
using ::IUnknown;
using ::LCID;
using ::LONG;
using ::OLECHAR;
using ::SysAllocStringLen;
using ::SysFreeString;
using ::SysStringLen;
using ::UINT;
using ::ULONG;
using ::VARIANT;
using ::VariantClear;
using ::VariantInit;
using ::VARTYPE;
using ::WORD;

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", uppercase, as the registry
// writes it.
std::string GuidText(const GUID& guid);
// UTF-16 to UTF-8 and back; see com/com_types.h for the Linux forms.
std::string Utf8FromOle(const OLECHAR* text, size_t length);
std::string Utf8FromOle(const OLECHAR* text);
BSTR BstrFromUtf8(std::string_view text);
std::string Utf8FromBstr(BSTR text);

}  // namespace qvl::com

#else

#include "hosts/activex/com/interfaces.h"

#endif
