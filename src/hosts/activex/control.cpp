/*
 * Implements the scriptable control object, one C++ object serving COM identity, IDispatch, the
 * dual interface's table slots, IOleObject, IViewObject2, IPersistStreamInit, IObjectWithSite,
 * IProvideClassInfo2 and IObjectSafety. Its life is counted in refs_ through the inner OwnUnknown,
 * and its own QueryInterface, AddRef and Release forward to controlling_, which is the aggregating
 * outer object or that inner unknown. Calls by DISPID through Invoke and by table row through
 * CallRow and PutRow are turned into surface Values and passed to Run, which hands them to
 * surface::Dispatch with the session, the page address taken from the client site and the bank
 * domain. Persistence carries only the extent, and drawing is left to DrawCaption.
 */
#include "hosts/activex/control.h"

#include <array>
#include <cstring>
#include <new>

#include "base/text_helpers.h"
#include "engine/card_session.h"
#include "hosts/activex/drawing.h"
#include "hosts/activex/dual_interface.h"
#include "hosts/activex/extent_stream.h"
#include "hosts/activex/identifiers.h"
#include "hosts/activex/module_state.h"
#include "hosts/activex/type_info.h"
#include "hosts/activex/variant_args.h"

namespace qvl::activex {

using namespace com;
using surface::Member;
using surface::MemberKind;
using surface::Value;
using surface::ValueType;

namespace {

// Capacity of the argument arrays that Invoke and CallRow fill.
constexpr size_t kMaxParams = 3;

// Automation names are matched without regard to letter case; only bound
// members this host offers are known.
const Member* FindByAnyCase(std::string_view name) {
  // Linear scan over all members; the first one this host offers whose name matches wins.
  for (const Member& m : surface::AllMembers()) {
    if (!m.OfferedBy(kHostActiveX)) continue;
    if (EqualsIgnoringAsciiCase(m.name, name)) return &m;
  }
  return nullptr;
}

// The member a call reaches: a property write for PROPERTYPUT, otherwise
// the method or the property read, as the flags allow.
const Member* Resolve(DISPID dispid, WORD flags) {
  // PROPERTYPUT wins over any other flag. A call flagged both METHOD and PROPERTYGET tries the
  // method first and falls back to the property read of that DISPID.
  if ((flags & DISPATCH_PROPERTYPUT) != 0)
    return surface::FindByDispid(dispid, MemberKind::kWrite, kHostActiveX);
  if ((flags & DISPATCH_METHOD) != 0) {
    if (const Member* m = surface::FindByDispid(dispid, MemberKind::kMethod, kHostActiveX))
      return m;
  }
  if ((flags & DISPATCH_PROPERTYGET) != 0)
    return surface::FindByDispid(dispid, MemberKind::kRead, kHostActiveX);
  return nullptr;
}

// Checks the argument shape of an IDispatch call: a property write carries
// its value as the one named argument DISPID_PROPERTYPUT; other calls carry
// positional arguments only, exactly as many as the member has.
HRESULT CheckShape(const Member& member, const DISPPARAMS& params) {
  // For a write, cArgs counts the new value too, and it must equal ParamCount like any other call.
  if (member.kind == MemberKind::kWrite) {
    if (params.cNamedArgs != 1 || params.rgdispidNamedArgs == nullptr ||
        params.rgdispidNamedArgs[0] != DISPID_PROPERTYPUT)
      return DISP_E_PARAMNOTFOUND;
  } else if (params.cNamedArgs != 0) {
    return DISP_E_NONAMEDARGS;
  }
  if (params.cArgs != static_cast<UINT>(member.ParamCount())) return DISP_E_BADPARAMCOUNT;
  // A nonzero count with no argument array is refused before Invoke indexes into it.
  if (params.cArgs > 0 && params.rgvarg == nullptr) return E_INVALIDARG;
  return S_OK;
}

bool IsPersistInterface(REFIID riid) {
  return riid == IID_IPersistStreamInit || riid == IID_IPersistStorage ||
         riid == IID_IPersistPropertyBag;
}

// The safety option an interface can carry: IDispatch is safe for
// untrusted callers, the persistence interfaces for untrusted data, and no
// other interface carries one.
DWORD SafetyOptionOf(REFIID riid) {
  if (riid == IID_IDispatch) return INTERFACESAFE_FOR_UNTRUSTED_CALLER;
  if (IsPersistInterface(riid)) return INTERFACESAFE_FOR_UNTRUSTED_DATA;
  return 0;
}

}  // namespace

// ---- creation and identity ----

CQuorvelATM::CQuorvelATM(CardSession& session, IUnknown* outer)
    : session_(session),
      bank_domain_(session.settings().bank_domain),
      controlling_(outer != nullptr ? outer : &own_unknown_),
      dual_{DualVtable(), this} {
  // Paired with ReleaseModuleLock in the destructor, so the module lock is held for each live
  // control.
  AddModuleLock();
}

CQuorvelATM::~CQuorvelATM() {
  // Drops the references SetClientSite and SetSite took.
  if (site_ != nullptr) site_->Release();
  if (object_site_ != nullptr) object_site_->Release();
  ReleaseModuleLock();
}

HRESULT CQuorvelATM::Create(CardSession& session, IUnknown* outer, REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  // An aggregated object may only be asked for its inner IUnknown.
  if (outer != nullptr && !(riid == IID_IUnknown)) return CLASS_E_NOAGGREGATION;
  auto* control = new (std::nothrow) CQuorvelATM(session, outer);
  if (control == nullptr) return E_OUTOFMEMORY;
  // Held while asking, so that a refused interface ends the new control.
  control->own_unknown_.AddRef();
  const HRESULT hr = control->own_unknown_.QueryInterface(riid, object);
  // On success QueryInterface added the caller's reference, so this Release leaves exactly that
  // one; on failure the count goes back to zero and Release deletes the control.
  control->own_unknown_.Release();
  return hr;
}

HRESULT CQuorvelATM::OwnQueryInterface(REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  // IUnknown is always the inner unknown and counts straight on refs_, so an aggregating outer
  // object holds the control through it.
  if (riid == IID_IUnknown) {
    own_unknown_.AddRef();
    *object = static_cast<IUnknown*>(&own_unknown_);
    return S_OK;
  }
  struct Offered {
    const IID& iid;
    void* (*get)(CQuorvelATM*);
    // Marks interfaces that describe the class and are offered only while the module has a
    // loadable type library.
    bool needs_type_library = false;
  };
  static const Offered kOffered[] = {
      {IID_IQuorvelATM, [](CQuorvelATM* c) -> void* { return &c->dual_; }},
      {IID_IDispatch, [](CQuorvelATM* c) -> void* { return static_cast<IDispatch*>(c); }},
      {IID_IViewObject2, [](CQuorvelATM* c) -> void* { return static_cast<IViewObject2*>(c); }},
      {IID_IViewObject, [](CQuorvelATM* c) -> void* { return static_cast<IViewObject*>(c); }},
      {IID_IOleObject, [](CQuorvelATM* c) -> void* { return static_cast<IOleObject*>(c); }},
      {IID_IPersistStreamInit,
       [](CQuorvelATM* c) -> void* { return static_cast<IPersistStreamInit*>(c); }},
      {IID_IPersist, [](CQuorvelATM* c) -> void* { return static_cast<IPersist*>(c); }},
      {IID_IObjectWithSite,
       [](CQuorvelATM* c) -> void* { return static_cast<IObjectWithSite*>(c); }},
      {IID_IProvideClassInfo,
       [](CQuorvelATM* c) -> void* { return static_cast<IProvideClassInfo*>(c); }, true},
      {IID_IProvideClassInfo2,
       [](CQuorvelATM* c) -> void* { return static_cast<IProvideClassInfo2*>(c); }, true},
      {IID_IObjectSafety, [](CQuorvelATM* c) -> void* { return static_cast<IObjectSafety*>(c); }},
  };
  for (const Offered& entry : kOffered) {
    if (riid == entry.iid && (!entry.needs_type_library || HasTypeLibrary())) {
      // Every interface other than IUnknown takes its reference through controlling_, so under
      // aggregation the outer object's count is the one raised.
      controlling_->AddRef();
      *object = entry.get(this);
      return S_OK;
    }
  }
  return E_NOINTERFACE;
}

HRESULT CQuorvelATM::OwnUnknown::QueryInterface(REFIID riid, void** object) {
  return control_->OwnQueryInterface(riid, object);
}

ULONG CQuorvelATM::OwnUnknown::AddRef() {
  // refs_ is the control's only reference count, shared by every interface.
  return ++control_->refs_;
}

ULONG CQuorvelATM::OwnUnknown::Release() {
  const ULONG left = --control_->refs_;
  // The count is read into left before delete so the return does not touch the freed object.
  if (left == 0) delete control_;
  return left;
}

HRESULT CQuorvelATM::QueryInterface(REFIID riid, void** object) {
  return controlling_->QueryInterface(riid, object);
}

ULONG CQuorvelATM::AddRef() {
  return controlling_->AddRef();
}

ULONG CQuorvelATM::Release() {
  return controlling_->Release();
}

std::string_view CQuorvelATM::PageUrl() const {
  // The page address ends at the first NUL and never runs past the buffer, even when it is full.
  return {page_url_, strnlen(page_url_, sizeof page_url_)};
}

// ---- IQuorvelATM through IDispatch ----

Value CQuorvelATM::Run(const Member& member, std::span<const Value> args) {
  // Each call carries the session, the host kind, the captured page address and the bank domain
  // read at construction.
  surface::CallContext call{session_, kHostActiveX, PageUrl(), bank_domain_};
  return surface::Dispatch(call, member, args);
}

// The interface's description comes from the module's type library, where
// there is a loadable one; the calls themselves never go through it.
HRESULT CQuorvelATM::GetTypeInfoCount(UINT* count) {
  if (count == nullptr) return E_POINTER;
  *count = HasTypeLibrary() ? 1 : 0;
  return S_OK;
}

HRESULT CQuorvelATM::GetTypeInfo(UINT index, LCID, ITypeInfo** info) {
  if (info == nullptr) return E_POINTER;
  *info = nullptr;
  // Only index 0 exists, and only when a type library loads.
  if (index != 0 || !HasTypeLibrary()) return DISP_E_BADINDEX;
  return LoadTypeInfo(IID_IQuorvelATM, info);
}

HRESULT CQuorvelATM::GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID,
                                   DISPID* dispids) {
  // IDispatch requires IID_NULL here.
  if (!(riid == IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
  if (names == nullptr || dispids == nullptr) return E_POINTER;
  if (count == 0) return E_INVALIDARG;
  HRESULT hr = S_OK;
  // Every slot starts as DISPID_UNKNOWN, so names not resolved read as unknown.
  for (UINT i = 0; i < count; ++i) dispids[i] = DISPID_UNKNOWN;
  const Member* member = FindByAnyCase(Utf8FromOle(names[0]));
  if (member != nullptr) {
    dispids[0] = member->dispid;
  } else {
    hr = DISP_E_UNKNOWNNAME;
  }
  // Parameters are positional only: named ones are never known.
  if (count > 1) hr = DISP_E_UNKNOWNNAME;
  return hr;
}

HRESULT CQuorvelATM::Invoke(DISPID dispid, REFIID riid, LCID, WORD flags, DISPPARAMS* params,
                            VARIANT* result, EXCEPINFO*, UINT* arg_error) {
  if (!(riid == IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
  if (params == nullptr) return E_INVALIDARG;
  const Member* member = Resolve(dispid, flags);
  if (member == nullptr) return DISP_E_MEMBERNOTFOUND;
  if (const HRESULT hr = CheckShape(*member, *params); FAILED(hr)) return hr;

  std::array<Value, kMaxParams> args{};
  const UINT count = params->cArgs;
  // A property write converts its value to the member's type; method arguments are always taken as
  // text.
  const ValueType wanted = member->kind == MemberKind::kWrite ? member->type : ValueType::kText;
  for (UINT i = 0; i < count; ++i) {
    // With three arguments, args[0] comes from rgvarg[2]; a write's single value is rgvarg[0].
    const UINT position = count - 1 - i;  // arguments arrive last first
    if (const HRESULT hr = ArgumentValue(params->rgvarg[position], wanted, &args[i]); FAILED(hr)) {
      // arg_error gets the index into rgvarg, not the script-order position.
      if (arg_error != nullptr) *arg_error = position;
      return hr;
    }
  }
  const Value out = Run(*member, std::span<const Value>(args.data(), count));
  // A caller that passes no result variant discards the value, and the call still succeeds.
  return result != nullptr ? StoreResult(out, result) : S_OK;
}

// ---- IQuorvelATM through its table slots ----

HRESULT CQuorvelATM::CallRow(size_t row, std::span<const BSTR> in, Value* out) {
  // The row is the member's index in AllMembers. A row past the end gives E_UNEXPECTED, and a
  // member this host does not offer gives E_NOTIMPL.
  const auto members = surface::AllMembers();
  if (row >= members.size()) return E_UNEXPECTED;
  const Member& member = members[row];
  if (!member.OfferedBy(kHostActiveX)) return E_NOTIMPL;
  std::array<Value, kMaxParams> args{};
  // Arguments past kMaxParams are dropped, and every argument is passed as text.
  const size_t count = std::min(in.size(), args.size());
  for (size_t i = 0; i < count; ++i) args[i] = Value::Text(Utf8FromBstr(in[i]));
  *out = Run(member, std::span<const Value>(args.data(), count));
  return S_OK;
}

HRESULT CQuorvelATM::CallRow(size_t row, std::span<const BSTR> in, LONG* out) {
  if (out == nullptr) return E_POINTER;
  Value value;
  const HRESULT hr = CallRow(row, in, &value);
  // A numeric result is read from the number field of the Value.
  if (SUCCEEDED(hr)) *out = value.number;
  return hr;
}

HRESULT CQuorvelATM::CallRow(size_t row, std::span<const BSTR> in, BSTR* out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  Value value;
  const HRESULT hr = CallRow(row, in, &value);
  if (FAILED(hr)) return hr;
  *out = BstrFromUtf8(value.text);
  // A null BSTR from the conversion is reported as E_OUTOFMEMORY.
  return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT CQuorvelATM::PutRow(size_t row, BSTR value) {
  Value ignored;
  // A text property write is a one-argument call whose result is dropped.
  return CallRow(row, std::span<const BSTR>(&value, 1), &ignored);
}

HRESULT CQuorvelATM::PutRow(size_t row, LONG value) {
  const auto members = surface::AllMembers();
  if (row >= members.size()) return E_UNEXPECTED;
  const Member& member = members[row];
  if (!member.OfferedBy(kHostActiveX)) return E_NOTIMPL;
  // An integer write passes the number as an Int Value, drops the result and succeeds once the
  // member is found.
  const Value args[] = {Value::Int(value)};
  Run(member, args);
  return S_OK;
}

// ---- IOleObject ----

void CQuorvelATM::CapturePageUrl(IOleClientSite* site) {
  IMoniker* moniker = nullptr;
  // The container's moniker is asked for, and its display name is taken as the page address.
  if (FAILED(site->GetMoniker(OLEGETMONIKER_TEMPFORUSER, OLEWHICHMK_CONTAINER, &moniker)) ||
      moniker == nullptr)
    return;
  LPOLESTR name = nullptr;
  const HRESULT hr = moniker->GetDisplayName(nullptr, nullptr, &name);
  moniker->Release();
  if (FAILED(hr) || name == nullptr) {
    // CoTaskMemFree accepts a null pointer, so the name is freed on both failure paths.
    CoTaskMemFree(name);
    return;
  }
  const std::string url = Utf8FromOle(name);
  CoTaskMemFree(name);
  // The buffer is cleared only once a name has been read, so an address that is too long leaves it
  // empty, while a failure to read one leaves the earlier address in place.
  std::memset(page_url_, 0, sizeof page_url_);
  // A longer address is not kept cut short: cutting it can leave a host
  // that passes the page check where the whole address fails it. The page
  // address then stays empty, and ConnectCard is refused.
  if (url.size() <= kPageUrlMax) std::memcpy(page_url_, url.data(), url.size());
}

HRESULT CQuorvelATM::SetClientSite(IOleClientSite* site) {
  // The address is captured from the new site before it replaces the old one.
  if (site != nullptr) CapturePageUrl(site);
  // AddRef comes before Release, so passing the current site again does not free it in between.
  if (site != nullptr) site->AddRef();
  if (site_ != nullptr) site_->Release();
  site_ = site;
  return S_OK;
}

// ---- IObjectWithSite ----

// A script host or a browser may hand the site over here instead of
// through SetClientSite. The page address is read the same way, from the
// site's client site; a site that is none (a script host's) leaves the
// page address as it was, so a control no page gave an address to is
// refused ConnectCard.
HRESULT CQuorvelATM::SetSite(IUnknown* site) {
  if (site != nullptr) {
    void* client = nullptr;
    // Only a site that also offers IOleClientSite yields a page address; the reference taken here
    // is released at once.
    if (SUCCEEDED(site->QueryInterface(IID_IOleClientSite, &client)) && client != nullptr) {
      auto* client_site = static_cast<IOleClientSite*>(client);
      CapturePageUrl(client_site);
      client_site->Release();
    }
    site->AddRef();
  }
  if (object_site_ != nullptr) object_site_->Release();
  object_site_ = site;
  return S_OK;
}

HRESULT CQuorvelATM::GetSite(REFIID riid, void** site) {
  if (site == nullptr) return E_POINTER;
  *site = nullptr;
  // E_FAIL when no site is held.
  if (object_site_ == nullptr) return E_FAIL;
  return object_site_->QueryInterface(riid, site);
}

// ---- IProvideClassInfo2 ----

HRESULT CQuorvelATM::GetClassInfo(ITypeInfo** info) {
  if (info == nullptr) return E_POINTER;
  // Describes the class itself, from the same type library as GetTypeInfo.
  return LoadTypeInfo(CLSID_QuorvelATM, info);
}

// The control fires no events: it has no outgoing interface to name.
HRESULT CQuorvelATM::GetGUID(DWORD kind, GUID* guid) {
  if (guid == nullptr) return E_POINTER;
  *guid = IID_NULL;
  // Only the default source dispinterface is answered, and it is IID_NULL.
  if (kind != GUIDKIND_DEFAULT_SOURCE_DISP_IID) return E_INVALIDARG;
  return S_OK;
}

HRESULT CQuorvelATM::GetClientSite(IOleClientSite** site) {
  if (site == nullptr) return E_POINTER;
  *site = site_;
  if (site_ != nullptr) site_->AddRef();
  return S_OK;
}

HRESULT CQuorvelATM::SetHostNames(LPCOLESTR, LPCOLESTR) {
  return S_OK;
}

HRESULT CQuorvelATM::Close(DWORD) {
  return S_OK;
}

HRESULT CQuorvelATM::SetMoniker(DWORD, IMoniker*) {
  return E_NOTIMPL;
}

HRESULT CQuorvelATM::GetMoniker(DWORD, DWORD, IMoniker** moniker) {
  if (moniker != nullptr) *moniker = nullptr;
  return E_NOTIMPL;
}

HRESULT CQuorvelATM::InitFromData(IDataObject*, BOOL, DWORD) {
  return E_NOTIMPL;
}

HRESULT CQuorvelATM::GetClipboardData(DWORD, IDataObject** data) {
  if (data != nullptr) *data = nullptr;
  return E_NOTIMPL;
}

// There are no in-place windows to activate: a container shows the control
// by having it draw (IViewObject::Draw).
HRESULT CQuorvelATM::DoVerb(LONG, MSG*, IOleClientSite*, LONG, HWND, const RECT*) {
  return E_NOTIMPL;
}

HRESULT CQuorvelATM::EnumVerbs(IEnumOLEVERB** verbs) {
  if (verbs != nullptr) *verbs = nullptr;
  // OLE_S_USEREG tells the container to read the verbs from the registry.
  return OLE_S_USEREG;
}

HRESULT CQuorvelATM::Update() {
  return S_OK;
}

HRESULT CQuorvelATM::IsUpToDate() {
  return S_OK;
}

HRESULT CQuorvelATM::GetUserClassID(CLSID* clsid) {
  return GetClassID(clsid);
}

HRESULT CQuorvelATM::GetUserType(DWORD, LPOLESTR* user_type) {
  if (user_type != nullptr) *user_type = nullptr;
  // As with EnumVerbs, the user type is left to the registry.
  return OLE_S_USEREG;
}

HRESULT CQuorvelATM::SetExtent(DWORD aspect, SIZEL* size) {
  if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
  if (size == nullptr || size->cx < 0 || size->cy < 0) return E_INVALIDARG;
  // The object is marked dirty only when the size actually changes; negative sizes are refused.
  if (size->cx != extent_.cx || size->cy != extent_.cy) dirty_ = true;
  extent_ = *size;
  return S_OK;
}

HRESULT CQuorvelATM::GetExtent(DWORD aspect, SIZEL* size) {
  if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
  if (size == nullptr) return E_POINTER;
  *size = extent_;
  return S_OK;
}

HRESULT CQuorvelATM::Advise(IAdviseSink*, DWORD* connection) {
  if (connection != nullptr) *connection = 0;
  // The control keeps no advise sinks, so every advise call reports that it is not supported.
  return OLE_E_ADVISENOTSUPPORTED;
}

HRESULT CQuorvelATM::Unadvise(DWORD) {
  return OLE_E_ADVISENOTSUPPORTED;
}

HRESULT CQuorvelATM::EnumAdvise(IEnumSTATDATA** advise) {
  if (advise != nullptr) *advise = nullptr;
  return OLE_E_ADVISENOTSUPPORTED;
}

HRESULT CQuorvelATM::GetMiscStatus(DWORD, DWORD* status) {
  if (status == nullptr) return E_POINTER;
  *status = kMiscStatus;
  return S_OK;
}

HRESULT CQuorvelATM::SetColorScheme(LOGPALETTE*) {
  return E_NOTIMPL;
}

// ---- IViewObject2 ----

HRESULT CQuorvelATM::Draw(DWORD aspect, LONG, void*, DVTARGETDEVICE*, HDC, HDC draw,
                          const RECTL* bounds, const RECTL*, ContinueDrawing, ULONG_PTR) {
  if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
  if (draw == nullptr || bounds == nullptr) return E_INVALIDARG;
  // Only the content aspect is drawn, and it needs both a device context and bounds.
  return DrawCaption(draw, *bounds) ? S_OK : E_FAIL;
}

HRESULT CQuorvelATM::GetColorSet(DWORD, LONG, void*, DVTARGETDEVICE*, HDC, LOGPALETTE** colors) {
  if (colors != nullptr) *colors = nullptr;
  return S_FALSE;  // no particular colours
}

HRESULT CQuorvelATM::Freeze(DWORD, LONG, void*, DWORD* freeze) {
  if (freeze != nullptr) *freeze = 0;
  return E_NOTIMPL;
}

HRESULT CQuorvelATM::Unfreeze(DWORD) {
  return E_NOTIMPL;
}

HRESULT CQuorvelATM::SetAdvise(DWORD, DWORD, IAdviseSink*) {
  return OLE_E_ADVISENOTSUPPORTED;
}

HRESULT CQuorvelATM::GetAdvise(DWORD* aspects, DWORD* flags, IAdviseSink** sink) {
  if (aspects != nullptr) *aspects = 0;
  if (flags != nullptr) *flags = 0;
  if (sink != nullptr) *sink = nullptr;
  // Reports no sink with S_OK, consistent with SetAdvise keeping none.
  return S_OK;
}

HRESULT CQuorvelATM::GetExtent(DWORD aspect, LONG, DVTARGETDEVICE*, SIZEL* size) {
  // Forwards to the IOleObject form, so both report the same extent.
  return GetExtent(aspect, size);
}

// ---- IPersistStreamInit: the extent, as "_cx" and "_cy" ----

HRESULT CQuorvelATM::GetClassID(CLSID* clsid) {
  if (clsid == nullptr) return E_POINTER;
  *clsid = CLSID_QuorvelATM;
  return S_OK;
}

HRESULT CQuorvelATM::IsDirty() {
  return dirty_ ? S_OK : S_FALSE;
}

HRESULT CQuorvelATM::Load(IStream* stream) {
  if (stream == nullptr) return E_POINTER;
  // The extent is read into a copy, so a failed read leaves extent_ as it was.
  SIZEL loaded = extent_;
  if (const HRESULT hr = ReadExtent(stream, &loaded); FAILED(hr)) return hr;
  extent_ = loaded;
  dirty_ = false;
  return S_OK;
}

HRESULT CQuorvelATM::Save(IStream* stream, BOOL clear_dirty) {
  if (stream == nullptr) return E_POINTER;
  if (const HRESULT hr = WriteExtent(stream, extent_); FAILED(hr)) return hr;
  // Saving clears the dirty flag only when the container asks for it.
  if (clear_dirty) dirty_ = false;
  return S_OK;
}

HRESULT CQuorvelATM::GetSizeMax(ULARGE_INTEGER* size) {
  if (size == nullptr) return E_POINTER;
  // The stream holds exactly one extent record.
  size->QuadPart = ExtentRecordSize();
  return S_OK;
}

HRESULT CQuorvelATM::InitNew() {
  // A new control starts at kDefaultExtent and clean.
  extent_ = kDefaultExtent;
  dirty_ = false;
  return S_OK;
}

// ---- IObjectSafety ----

// Every safety query first asks the control for the interface named.
HRESULT CQuorvelATM::AskFor(REFIID riid) {
  void* found = nullptr;
  // OwnQueryInterface raises own_unknown_ for IUnknown and controlling_ for the rest, so the same
  // one is released; only the result matters.
  const HRESULT hr = OwnQueryInterface(riid, &found);
  if (SUCCEEDED(hr)) {
    IUnknown* holder = riid == IID_IUnknown ? &own_unknown_ : controlling_;
    holder->Release();
  }
  return hr;
}

HRESULT CQuorvelATM::GetInterfaceSafetyOptions(REFIID riid, DWORD* supported, DWORD* enabled) {
  if (supported == nullptr || enabled == nullptr) return E_POINTER;
  *supported = 0;
  *enabled = 0;
  // An interface the control does not offer fails with the query's own error; one that is offered
  // but carries no option gives E_FAIL.
  if (const HRESULT hr = AskFor(riid); FAILED(hr)) return hr;
  const DWORD option = SafetyOptionOf(riid);
  if (option == 0) return E_FAIL;
  *supported = option;
  *enabled = safety_enabled_ & option;
  return S_OK;
}

HRESULT CQuorvelATM::SetInterfaceSafetyOptions(REFIID riid, DWORD mask, DWORD enabled) {
  if (const HRESULT hr = AskFor(riid); FAILED(hr)) return hr;
  const DWORD option = SafetyOptionOf(riid);
  // For an interface that carries an option, a zero mask or zero enabled is refused before any bit
  // is recorded.
  if (option != 0 && (mask == 0 || enabled == 0)) return E_FAIL;
  // Bits are only ever added to safety_enabled_, never cleared, and this happens before the option
  // check. For IDispatch with mask and enabled set to INTERFACESAFE_FOR_UNTRUSTED_CALLER, that bit
  // is recorded and S_OK returned; asking IDispatch for only the data bit records that bit and
  // returns S_OK only if the caller bit was already set.
  safety_enabled_ |= mask & enabled;
  if (option == 0) return E_FAIL;
  return (safety_enabled_ & option) != 0 ? S_OK : E_FAIL;
}

}  // namespace qvl::activex
