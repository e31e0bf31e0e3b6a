// The COM interfaces the control implements or calls, declared as abstract
// classes whose virtual functions sit in COM's documented slot order. With
// the Itanium C++ ABI an object of such a class starts with a pointer to
// its table of functions, each taking the object as its first argument:
// the layout COM defines. Interfaces never declare a destructor (it would
// take table slots); objects end through Release.
//
// Only what this platform can serve is declared; parameter types the
// control never looks into stay incomplete.
#pragma once

#include "hosts/activex/com/com_types.h"

namespace qvl::com {

struct ITypeInfo;
struct IBindCtx;
struct IEnumMoniker;
struct IOleContainer;
struct IDataObject;
struct IEnumOLEVERB;
struct IAdviseSink;
struct IEnumSTATDATA;
struct DVTARGETDEVICE;
struct LOGPALETTE;
struct MSG;
struct STATSTG;
struct FILETIME;

// These are slots 0 to 2 of every interface table. QueryInterface writes the interface pointer for
// riid into *object. AddRef and Release count references and return the new count.
struct IUnknown {
  virtual HRESULT QueryInterface(REFIID riid, void** object) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  // This destructor is protected and non-virtual, so it adds no table slot, and deleting through
  // an interface pointer does not compile; objects end only through Release.
  ~IUnknown() = default;
};

// Slots 3 and 4; CreateInstance builds an object and returns its riid interface, with outer used
// for aggregation.
struct IClassFactory : IUnknown {
  virtual HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) = 0;
  virtual HRESULT LockServer(BOOL lock) = 0;

 protected:
  ~IClassFactory() = default;
};

// Late-bound calls in slots 3 to 6: GetIDsOfNames maps member names to the DISPIDs that Invoke
// then takes.
struct IDispatch : IUnknown {
  virtual HRESULT GetTypeInfoCount(UINT* count) = 0;
  virtual HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) = 0;
  virtual HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid,
                                DISPID* dispids) = 0;
  // flags holds DISPATCH_ bits, possibly combined. A property put names its value argument with
  // DISPID_PROPERTYPUT. arg_error receives the index of an argument that failed.
  virtual HRESULT Invoke(DISPID dispid, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                         VARIANT* result, EXCEPINFO* exception, UINT* arg_error) = 0;

 protected:
  ~IDispatch() = default;
};

// GetClassID sits at slot 3 and is inherited unchanged by IPersistStream, IPersistStreamInit and
// IMoniker.
struct IPersist : IUnknown {
  virtual HRESULT GetClassID(CLSID* clsid) = 0;

 protected:
  ~IPersist() = default;
};

struct ISequentialStream : IUnknown {
  // Read and Write sit at slots 3 and 4; read and written report how many bytes actually moved.
  virtual HRESULT Read(void* buffer, ULONG size, ULONG* read) = 0;
  virtual HRESULT Write(const void* buffer, ULONG size, ULONG* written) = 0;

 protected:
  ~ISequentialStream() = default;
};

// Origins for IStream::Seek: the signed move counts from the start, the current position or the
// end.
inline constexpr DWORD STREAM_SEEK_SET = 0;
inline constexpr DWORD STREAM_SEEK_CUR = 1;
inline constexpr DWORD STREAM_SEEK_END = 2;

// Slots 5 to 13 follow ISequentialStream's; 64-bit offsets and sizes travel by value as one-member
// unions.
struct IStream : ISequentialStream {
  virtual HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) = 0;
  virtual HRESULT SetSize(ULARGE_INTEGER size) = 0;
  virtual HRESULT CopyTo(IStream* target, ULARGE_INTEGER size, ULARGE_INTEGER* read,
                         ULARGE_INTEGER* written) = 0;
  virtual HRESULT Commit(DWORD flags) = 0;
  virtual HRESULT Revert() = 0;
  virtual HRESULT LockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER size, DWORD type) = 0;
  virtual HRESULT UnlockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER size, DWORD type) = 0;
  virtual HRESULT Stat(STATSTG* stat, DWORD flags) = 0;
  virtual HRESULT Clone(IStream** copy) = 0;

 protected:
  ~IStream() = default;
};

// Slots 4 to 7 follow GetClassID; a nonzero clear_dirty asks Save to reset the state that IsDirty
// reports.
struct IPersistStream : IPersist {
  virtual HRESULT IsDirty() = 0;
  virtual HRESULT Load(IStream* stream) = 0;
  virtual HRESULT Save(IStream* stream, BOOL clear_dirty) = 0;
  virtual HRESULT GetSizeMax(ULARGE_INTEGER* size) = 0;

 protected:
  ~IPersistStream() = default;
};

// COM declares it beside IPersistStream with the same four functions first;
// deriving gives the identical table. It stays a distinct interface (IID).
struct IPersistStreamInit : IPersistStream {
  // Slot 8, after the eight slots inherited from IPersistStream.
  virtual HRESULT InitNew() = 0;

 protected:
  ~IPersistStreamInit() = default;
};

// Slots 8 to 22 follow IPersistStream's, so a moniker can also be saved and loaded.
struct IMoniker : IPersistStream {
  virtual HRESULT BindToObject(IBindCtx* bind, IMoniker* left, REFIID riid, void** object) = 0;
  virtual HRESULT BindToStorage(IBindCtx* bind, IMoniker* left, REFIID riid, void** object) = 0;
  virtual HRESULT Reduce(IBindCtx* bind, DWORD how_far, IMoniker** left, IMoniker** reduced) = 0;
  virtual HRESULT ComposeWith(IMoniker* right, BOOL only_if_not_generic, IMoniker** composite) = 0;
  virtual HRESULT Enum(BOOL forward, IEnumMoniker** monikers) = 0;
  virtual HRESULT IsEqual(IMoniker* other) = 0;
  virtual HRESULT Hash(DWORD* hash) = 0;
  virtual HRESULT IsRunning(IBindCtx* bind, IMoniker* left, IMoniker* newly_running) = 0;
  virtual HRESULT GetTimeOfLastChange(IBindCtx* bind, IMoniker* left, FILETIME* time) = 0;
  virtual HRESULT Inverse(IMoniker** inverse) = 0;
  virtual HRESULT CommonPrefixWith(IMoniker* other, IMoniker** prefix) = 0;
  virtual HRESULT RelativePathTo(IMoniker* other, IMoniker** relative) = 0;
  virtual HRESULT GetDisplayName(IBindCtx* bind, IMoniker* left, LPOLESTR* name) = 0;
  virtual HRESULT ParseDisplayName(IBindCtx* bind, IMoniker* left, LPOLESTR name, ULONG* eaten,
                                   IMoniker** out) = 0;
  virtual HRESULT IsSystemMoniker(DWORD* kind) = 0;

 protected:
  ~IMoniker() = default;
};

// Values for the assign and which arguments of GetMoniker on IOleClientSite and IOleObject.
inline constexpr DWORD OLEGETMONIKER_ONLYIFTHERE = 1;
inline constexpr DWORD OLEGETMONIKER_TEMPFORUSER = 4;
inline constexpr DWORD OLEWHICHMK_CONTAINER = 1;
inline constexpr DWORD OLEWHICHMK_OBJREL = 2;
inline constexpr DWORD OLEWHICHMK_OBJFULL = 3;

// The container implements this side; its functions fill slots 3 to 8.
struct IOleClientSite : IUnknown {
  virtual HRESULT SaveObject() = 0;
  virtual HRESULT GetMoniker(DWORD assign, DWORD which, IMoniker** moniker) = 0;
  virtual HRESULT GetContainer(IOleContainer** container) = 0;
  virtual HRESULT ShowObject() = 0;
  virtual HRESULT OnShowWindow(BOOL show) = 0;
  virtual HRESULT RequestNewObjectLayout() = 0;

 protected:
  ~IOleClientSite() = default;
};

// The aspect meaning the object's normal full content, as passed to Draw, GetExtent and SetExtent.
inline constexpr DWORD DVASPECT_CONTENT = 1;

// Slots 3 to 23. A container calls by slot number, so a skipped or swapped entry among these 21
// functions makes it call the wrong one.
struct IOleObject : IUnknown {
  virtual HRESULT SetClientSite(IOleClientSite* site) = 0;
  virtual HRESULT GetClientSite(IOleClientSite** site) = 0;
  virtual HRESULT SetHostNames(LPCOLESTR container_app, LPCOLESTR container_object) = 0;
  virtual HRESULT Close(DWORD save_option) = 0;
  virtual HRESULT SetMoniker(DWORD which, IMoniker* moniker) = 0;
  virtual HRESULT GetMoniker(DWORD assign, DWORD which, IMoniker** moniker) = 0;
  virtual HRESULT InitFromData(IDataObject* data, BOOL creation, DWORD reserved) = 0;
  virtual HRESULT GetClipboardData(DWORD reserved, IDataObject** data) = 0;
  // DoVerb's message and parent window are opaque pointers on this platform; position is the
  // rectangle the object should occupy.
  virtual HRESULT DoVerb(LONG verb, MSG* message, IOleClientSite* active_site, LONG index,
                         HWND parent, const RECT* position) = 0;
  virtual HRESULT EnumVerbs(IEnumOLEVERB** verbs) = 0;
  virtual HRESULT Update() = 0;
  virtual HRESULT IsUpToDate() = 0;
  virtual HRESULT GetUserClassID(CLSID* clsid) = 0;
  virtual HRESULT GetUserType(DWORD form, LPOLESTR* user_type) = 0;
  virtual HRESULT SetExtent(DWORD aspect, SIZEL* size) = 0;
  virtual HRESULT GetExtent(DWORD aspect, SIZEL* size) = 0;
  virtual HRESULT Advise(IAdviseSink* sink, DWORD* connection) = 0;
  virtual HRESULT Unadvise(DWORD connection) = 0;
  virtual HRESULT EnumAdvise(IEnumSTATDATA** advise) = 0;
  virtual HRESULT GetMiscStatus(DWORD aspect, DWORD* status) = 0;
  virtual HRESULT SetColorScheme(LOGPALETTE* palette) = 0;

 protected:
  ~IOleObject() = default;
};

using ContinueDrawing = BOOL (*)(ULONG_PTR);

// Slots 3 to 8. Draw renders into the draw context within bounds; should_continue, called with
// continue_arg, lets the caller stop a long drawing.
struct IViewObject : IUnknown {
  virtual HRESULT Draw(DWORD aspect, LONG index, void* aspect_info, DVTARGETDEVICE* device,
                       HDC target_info, HDC draw, const RECTL* bounds, const RECTL* window_bounds,
                       ContinueDrawing should_continue, ULONG_PTR continue_arg) = 0;
  virtual HRESULT GetColorSet(DWORD aspect, LONG index, void* aspect_info, DVTARGETDEVICE* device,
                              HDC target_info, LOGPALETTE** colors) = 0;
  virtual HRESULT Freeze(DWORD aspect, LONG index, void* aspect_info, DWORD* freeze) = 0;
  virtual HRESULT Unfreeze(DWORD freeze) = 0;
  virtual HRESULT SetAdvise(DWORD aspects, DWORD flags, IAdviseSink* sink) = 0;
  virtual HRESULT GetAdvise(DWORD* aspects, DWORD* flags, IAdviseSink** sink) = 0;

 protected:
  ~IViewObject() = default;
};

// Adds GetExtent at slot 9, which reports the object's size for an aspect without drawing it.
struct IViewObject2 : IViewObject {
  virtual HRESULT GetExtent(DWORD aspect, LONG index, DVTARGETDEVICE* device, SIZEL* size) = 0;

 protected:
  ~IViewObject2() = default;
};

// Bits of the supported, enabled and mask arguments; both together are 1 | 2 = 3.
inline constexpr DWORD INTERFACESAFE_FOR_UNTRUSTED_CALLER = 1;
inline constexpr DWORD INTERFACESAFE_FOR_UNTRUSTED_DATA = 2;

// A container asks, per interface riid, which INTERFACESAFE_ bits apply. It sets them through
// mask, which selects the bits that enabled changes.
struct IObjectSafety : IUnknown {
  virtual HRESULT GetInterfaceSafetyOptions(REFIID riid, DWORD* supported, DWORD* enabled) = 0;
  virtual HRESULT SetInterfaceSafetyOptions(REFIID riid, DWORD mask, DWORD enabled) = 0;

 protected:
  ~IObjectSafety() = default;
};

// How a script engine or a browser hands a control its site, when it does
// not go through IOleObject::SetClientSite.
struct IObjectWithSite : IUnknown {
  virtual HRESULT SetSite(IUnknown* site) = 0;
  // GetSite returns the stored site's interface for riid.
  virtual HRESULT GetSite(REFIID riid, void** site) = 0;

 protected:
  ~IObjectWithSite() = default;
};

// GetClassInfo at slot 3 gives the type information describing the control's class.
struct IProvideClassInfo : IUnknown {
  virtual HRESULT GetClassInfo(ITypeInfo** info) = 0;

 protected:
  ~IProvideClassInfo() = default;
};

inline constexpr DWORD GUIDKIND_DEFAULT_SOURCE_DISP_IID = 1;

// GetGUID at slot 4; with GUIDKIND_DEFAULT_SOURCE_DISP_IID it names the event interface the
// control raises.
struct IProvideClassInfo2 : IProvideClassInfo {
  virtual HRESULT GetGUID(DWORD kind, GUID* guid) = 0;

 protected:
  ~IProvideClassInfo2() = default;
};

// ---- interface identifiers ----
inline constexpr IID IID_IUnknown = MakeGuid("00000000-0000-0000-C000-000000000046");
// Each identifier is a constexpr GUID built at compile time through MakeGuid, so comparing one
// with a requested riid involves no parsing at run time.
inline constexpr IID IID_IClassFactory = MakeGuid("00000001-0000-0000-C000-000000000046");
inline constexpr IID IID_IDispatch = MakeGuid("00020400-0000-0000-C000-000000000046");
inline constexpr IID IID_IPersist = MakeGuid("0000010C-0000-0000-C000-000000000046");
inline constexpr IID IID_ISequentialStream = MakeGuid("0C733A30-2A1C-11CE-ADE5-00AA0044773D");
inline constexpr IID IID_IStream = MakeGuid("0000000C-0000-0000-C000-000000000046");
inline constexpr IID IID_IPersistStream = MakeGuid("00000109-0000-0000-C000-000000000046");
inline constexpr IID IID_IPersistStreamInit = MakeGuid("7FD52380-4E07-101B-AE2D-08002B2EC713");
inline constexpr IID IID_IPersistStorage = MakeGuid("0000010A-0000-0000-C000-000000000046");
inline constexpr IID IID_IPersistPropertyBag = MakeGuid("37D84F60-42CB-11CE-8135-00AA004BB851");
inline constexpr IID IID_IMoniker = MakeGuid("0000000F-0000-0000-C000-000000000046");
inline constexpr IID IID_IOleClientSite = MakeGuid("00000118-0000-0000-C000-000000000046");
inline constexpr IID IID_IOleObject = MakeGuid("00000112-0000-0000-C000-000000000046");
inline constexpr IID IID_IViewObject = MakeGuid("0000010D-0000-0000-C000-000000000046");
inline constexpr IID IID_IViewObject2 = MakeGuid("00000127-0000-0000-C000-000000000046");
inline constexpr IID IID_IViewObjectEx = MakeGuid("3AF24292-0C96-11CE-A0CF-00AA00600AB8");
inline constexpr IID IID_IOleInPlaceObjectWindowless =
    MakeGuid("1C2056CC-5EF4-101B-8BC8-00AA003E3B29");
inline constexpr IID IID_IOleInPlaceObject = MakeGuid("00000113-0000-0000-C000-000000000046");
inline constexpr IID IID_IOleWindow = MakeGuid("00000114-0000-0000-C000-000000000046");
inline constexpr IID IID_IOleInPlaceActiveObject = MakeGuid("00000117-0000-0000-C000-000000000046");
inline constexpr IID IID_IOleControl = MakeGuid("B196B288-BAB4-101A-B69C-00AA00341D07");
inline constexpr IID IID_ISpecifyPropertyPages = MakeGuid("B196B28B-BAB4-101A-B69C-00AA00341D07");
inline constexpr IID IID_IQuickActivate = MakeGuid("CF51ED10-62FE-11CF-BF86-00A0C9034836");
inline constexpr IID IID_IDataObject = MakeGuid("0000010E-0000-0000-C000-000000000046");
inline constexpr IID IID_IProvideClassInfo = MakeGuid("B196B283-BAB4-101A-B69C-00AA00341D07");
inline constexpr IID IID_IProvideClassInfo2 = MakeGuid("A6BC3AC0-DBAA-11CE-9DE3-00AA004BB851");
inline constexpr IID IID_IObjectWithSite = MakeGuid("FC4801A3-2BA9-11CF-A229-00AA003D7352");
inline constexpr IID IID_IObjectSafety = MakeGuid("CB5BDC81-93C1-11CF-8F20-00805F2CD064");

// The signature of DllGetClassObject, which containers look up in a module.
using GetClassObjectFunction = HRESULT (*)(REFCLSID clsid, REFIID riid, void** object);
using ServerFunction = HRESULT (*)();

}  // namespace qvl::com
