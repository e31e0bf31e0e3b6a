// CQuorvelATM: the control a COM container creates. It holds only what is
// its own (the page address, its extent, the safety options it was told)
// and forwards every member of IQuorvelATM to the process's card session.
//
// Interfaces answered by QueryInterface:
//   IUnknown, IQuorvelATM (dual), IDispatch, IOleObject, IViewObject2,
//   IViewObject, IPersistStreamInit, IPersist, IObjectWithSite,
//   IObjectSafety; where the module carries a loadable type library
//   (Windows) also IProvideClassInfo and IProvideClassInfo2.
// Answered E_NOINTERFACE:
//   IViewObjectEx, IOleInPlaceObjectWindowless, IOleInPlaceObject,
//   IOleWindow, IOleInPlaceActiveObject - the control has no window of its
//     own to activate in place; a container shows the control by asking it
//     to draw (IViewObject::Draw on the container's drawing context).
//   IOleControl - keyboard mnemonics, ambient properties and event
//     freezing: the control has no mnemonics, reads no ambient property and
//     fires no events.
//   ISpecifyPropertyPages - the control has no property pages.
//   IQuickActivate - only a shortcut for SetClientSite and friends, which
//     containers fall back to.
//   IPersistStorage - needs structured storage; the extent persists
//     through IPersistStreamInit.
//   IDataObject - clipboard and presentation caches have no use here.
//   IProvideClassInfo, IProvideClassInfo2 on Linux - they hand out
//     ITypeInfo, and the type library is a registered description rather
//     than a loadable ITypeLib there.
//
// The page address comes from the container's client site, whichever way
// the site arrives: IOleObject::SetClientSite, or IObjectWithSite::SetSite
// with a site that is a client site. A site that is no client site (a
// script host's) gives no page address, and ConnectCard is refused.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "hosts/activex/com_api.h"
#include "hosts/surface/member_table.h"

namespace qvl {
class CardSession;
}

namespace qvl::activex {

// The dual face of IQuorvelATM: the seven IDispatch slots followed by one
// slot per interface member in table order (see dual_interface.h).
struct DualObject {
  const void* vtable;
  class CQuorvelATM* control;
};

class CQuorvelATM final : public com::IDispatch,
                          public com::IOleObject,
                          public com::IViewObject2,
                          public com::IPersistStreamInit,
                          public com::IObjectWithSite,
                          public com::IProvideClassInfo2,
                          public com::IObjectSafety {
 public:
  // The longest page address kept (the buffer holds one more, a NUL).
  static constexpr size_t kPageUrlMax = 254;
  // Default extent in HIMETRIC units (1 inch by half an inch).
  static constexpr com::SIZEL kDefaultExtent{2540, 1270};

  // Creates a control; aggregated when outer is given (riid must then be
  // IID_IUnknown). The reference returned is the caller's.
  static com::HRESULT Create(CardSession& session, com::IUnknown* outer, REFIID riid,
                             void** object);

  // IUnknown: delegates to the controlling unknown.
  com::HRESULT QueryInterface(REFIID riid, void** object) override;
  com::ULONG AddRef() override;
  com::ULONG Release() override;

  // IDispatch
  com::HRESULT GetTypeInfoCount(com::UINT* count) override;
  com::HRESULT GetTypeInfo(com::UINT index, com::LCID lcid, com::ITypeInfo** info) override;
  com::HRESULT GetIDsOfNames(REFIID riid, com::LPOLESTR* names, com::UINT count, com::LCID lcid,
                             com::DISPID* dispids) override;
  com::HRESULT Invoke(com::DISPID dispid, REFIID riid, com::LCID lcid, com::WORD flags,
                      com::DISPPARAMS* params, com::VARIANT* result, com::EXCEPINFO* exception,
                      com::UINT* arg_error) override;

  // IOleObject
  com::HRESULT SetClientSite(com::IOleClientSite* site) override;
  com::HRESULT GetClientSite(com::IOleClientSite** site) override;
  com::HRESULT SetHostNames(com::LPCOLESTR app, com::LPCOLESTR object) override;
  com::HRESULT Close(com::DWORD save_option) override;
  com::HRESULT SetMoniker(com::DWORD which, com::IMoniker* moniker) override;
  com::HRESULT GetMoniker(com::DWORD assign, com::DWORD which, com::IMoniker** moniker) override;
  com::HRESULT InitFromData(com::IDataObject* data, com::BOOL creation,
                            com::DWORD reserved) override;
  com::HRESULT GetClipboardData(com::DWORD reserved, com::IDataObject** data) override;
  com::HRESULT DoVerb(com::LONG verb, com::MSG* message, com::IOleClientSite* active_site,
                      com::LONG index, com::HWND parent, const com::RECT* position) override;
  com::HRESULT EnumVerbs(com::IEnumOLEVERB** verbs) override;
  com::HRESULT Update() override;
  com::HRESULT IsUpToDate() override;
  com::HRESULT GetUserClassID(com::CLSID* clsid) override;
  com::HRESULT GetUserType(com::DWORD form, com::LPOLESTR* user_type) override;
  com::HRESULT SetExtent(com::DWORD aspect, com::SIZEL* size) override;
  com::HRESULT GetExtent(com::DWORD aspect, com::SIZEL* size) override;
  com::HRESULT Advise(com::IAdviseSink* sink, com::DWORD* connection) override;
  com::HRESULT Unadvise(com::DWORD connection) override;
  com::HRESULT EnumAdvise(com::IEnumSTATDATA** advise) override;
  com::HRESULT GetMiscStatus(com::DWORD aspect, com::DWORD* status) override;
  com::HRESULT SetColorScheme(com::LOGPALETTE* palette) override;

  // IViewObject2
  com::HRESULT Draw(com::DWORD aspect, com::LONG index, void* aspect_info,
                    com::DVTARGETDEVICE* device, com::HDC target_info, com::HDC draw,
                    const com::RECTL* bounds, const com::RECTL* window_bounds,
                    com::ContinueDrawing should_continue, com::ULONG_PTR continue_arg) override;
  com::HRESULT GetColorSet(com::DWORD aspect, com::LONG index, void* aspect_info,
                           com::DVTARGETDEVICE* device, com::HDC target_info,
                           com::LOGPALETTE** colors) override;
  com::HRESULT Freeze(com::DWORD aspect, com::LONG index, void* aspect_info,
                      com::DWORD* freeze) override;
  com::HRESULT Unfreeze(com::DWORD freeze) override;
  com::HRESULT SetAdvise(com::DWORD aspects, com::DWORD flags, com::IAdviseSink* sink) override;
  com::HRESULT GetAdvise(com::DWORD* aspects, com::DWORD* flags, com::IAdviseSink** sink) override;
  com::HRESULT GetExtent(com::DWORD aspect, com::LONG index, com::DVTARGETDEVICE* device,
                         com::SIZEL* size) override;

  // IPersistStreamInit
  com::HRESULT GetClassID(com::CLSID* clsid) override;
  com::HRESULT IsDirty() override;
  com::HRESULT Load(com::IStream* stream) override;
  com::HRESULT Save(com::IStream* stream, com::BOOL clear_dirty) override;
  com::HRESULT GetSizeMax(com::ULARGE_INTEGER* size) override;
  com::HRESULT InitNew() override;

  // IObjectWithSite
  com::HRESULT SetSite(com::IUnknown* site) override;
  com::HRESULT GetSite(REFIID riid, void** site) override;

  // IProvideClassInfo2
  com::HRESULT GetClassInfo(com::ITypeInfo** info) override;
  com::HRESULT GetGUID(com::DWORD kind, com::GUID* guid) override;

  // IObjectSafety
  com::HRESULT GetInterfaceSafetyOptions(REFIID riid, com::DWORD* supported,
                                         com::DWORD* enabled) override;
  com::HRESULT SetInterfaceSafetyOptions(REFIID riid, com::DWORD mask, com::DWORD enabled) override;

  // The members of IQuorvelATM reached through its table slots: the
  // interface row, its text arguments and the result slot.
  com::HRESULT CallRow(size_t row, std::span<const com::BSTR> in, com::LONG* out);
  com::HRESULT CallRow(size_t row, std::span<const com::BSTR> in, com::BSTR* out);
  com::HRESULT PutRow(size_t row, com::BSTR value);
  com::HRESULT PutRow(size_t row, com::LONG value);

  // The page address captured from the client site.
  std::string_view PageUrl() const;

 private:
  // The control's own IUnknown, which never delegates: the one an
  // aggregator holds.
  class OwnUnknown final : public com::IUnknown {
   public:
    explicit OwnUnknown(CQuorvelATM* control) : control_(control) {}
    com::HRESULT QueryInterface(REFIID riid, void** object) override;
    com::ULONG AddRef() override;
    com::ULONG Release() override;

   private:
    CQuorvelATM* control_;
  };

  CQuorvelATM(CardSession& session, com::IUnknown* outer);
  ~CQuorvelATM();

  // QueryInterface over the control's own interfaces.
  com::HRESULT OwnQueryInterface(REFIID riid, void** object);
  // Whether the control offers the interface, holding no reference.
  com::HRESULT AskFor(REFIID riid);
  void CapturePageUrl(com::IOleClientSite* site);
  // Runs a member of the scripting surface for this control's page.
  surface::Value Run(const surface::Member& member, std::span<const surface::Value> args);
  com::HRESULT CallRow(size_t row, std::span<const com::BSTR> in, surface::Value* out);

  CardSession& session_;
  std::string bank_domain_;
  char page_url_[kPageUrlMax + 1] = {};
  com::ULONG refs_ = 0;
  OwnUnknown own_unknown_{this};
  com::IUnknown* controlling_;  // the aggregator, or own_unknown_
  DualObject dual_;
  com::IOleClientSite* site_ = nullptr;
  com::IUnknown* object_site_ = nullptr;  // given through IObjectWithSite
  com::SIZEL extent_ = kDefaultExtent;
  bool dirty_ = false;
  com::DWORD safety_enabled_ = 0;
};

}  // namespace qvl::activex
