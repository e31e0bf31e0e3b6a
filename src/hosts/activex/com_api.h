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
#include <olectl.h>

#include <optional>
#include <string>
#include <string_view>

#include "hosts/activex/guid_parse.h"

namespace qvl::com {

// The names the control code qualifies with com:: (the HRESULT values are
// macros here and go unqualified, as do REFIID and REFCLSID).
using ::BOOL;
using ::BSTR;
using ::CLSID;
using ::DISPID;
using ::DISPPARAMS;
using ::DVTARGETDEVICE;
using ::DWORD;
using ::EXCEPINFO;
using ::GUID;
using ::HDC;
using ::HRESULT;
using ::HWND;
using ::IAdviseSink;
using ::IDataObject;
using ::IDispatch;
using ::IEnumOLEVERB;
using ::IEnumSTATDATA;
using ::IID;
using ::IMoniker;
using ::IObjectSafety;
using ::IObjectWithSite;
using ::IOleClientSite;
using ::IOleObject;
using ::IPersistStreamInit;
using ::IProvideClassInfo;
using ::IProvideClassInfo2;
using ::IStream;
using ::ITypeInfo;
using ::IUnknown;
using ::IViewObject;
using ::IViewObject2;
using ::LCID;
using ::LOGPALETTE;
using ::LONG;
using ::LPCOLESTR;
using ::LPOLESTR;
using ::MSG;
using ::OLECHAR;
using ::RECT;
using ::RECTL;
using ::SIZEL;
using ::SysAllocStringLen;
using ::SysFreeString;
using ::SysStringLen;
using ::UINT;
using ::ULARGE_INTEGER;
using ::ULONG;
using ::ULONG_PTR;
using ::VARIANT;
using ::VariantClear;
using ::VariantInit;
using ::VARTYPE;
using ::WORD;

// The callback IViewObject::Draw may be given.
using ContinueDrawing = BOOL(STDMETHODCALLTYPE*)(ULONG_PTR);

// Parses "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX", with or without braces.
constexpr std::optional<GUID> ParseGuid(std::string_view text) {
  return ParseGuidAs<GUID>(text);
}

// A GUID written in the source; a malformed text does not compile.
consteval GUID MakeGuid(std::string_view text) {
  return ParseGuid(text).value();
}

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

// The control code sees the COM names unqualified on both platforms.
namespace qvl::activex {
using namespace qvl::com;  // NOLINT(google-build-using-namespace)
}  // namespace qvl::activex
