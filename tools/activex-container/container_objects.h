// The objects a container hands to a control: the client site with the
// moniker that names the page, and a stream in memory for persistence.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hosts/activex/com_api.h"

namespace qvl::activex_container {

using namespace qvl::com;

// Text in the runtime's wide characters.
using OleString = std::basic_string<OLECHAR>;
// Returns the UTF-8 text in wide characters, without a trailing terminator character inside the
// string.
OleString OleText(std::string_view utf8);

// Reference counting and QueryInterface over a fixed set of interfaces for
// the container's own small objects. Created with one reference.
template <typename Interface>
class RefCounted : public Interface {
 public:
  ULONG AddRef() override { return ++refs_; }
  // The count is taken before a possible delete, so no member is read after the object is gone.
  ULONG Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  // Protected, so the objects are destroyed only through Release; virtual, so that delete reaches
  // the derived destructor.
  virtual ~RefCounted() = default;
  // IID_IUnknown is always answered, and any other IID must appear in offered. Every answer is the
  // same Interface pointer, which only fits when the offered interfaces are bases of Interface, as
  // IPersistStream and IPersist are of IMoniker.
  HRESULT Answer(REFIID riid, void** object, std::initializer_list<IID> offered) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (!(riid == IID_IUnknown)) {
      bool known = false;
      for (const IID& iid : offered) known = known || riid == iid;
      if (!known) return E_NOINTERFACE;
    }
    // Per COM rules, each pointer handed out carries its own reference.
    AddRef();
    *object = static_cast<Interface*>(this);
    return S_OK;
  }

 private:
  // The creator owns this first reference: GetMoniker passes a new PageMoniker straight to its
  // caller without an AddRef.
  ULONG refs_ = 1;
};

// What the site's moniker does when the control asks for the page.
enum class MonikerMode {
  kDisplayName,    // a moniker whose display name is the page address
  kNoMoniker,      // GetMoniker fails
  kNoDisplayName,  // a moniker whose GetDisplayName fails
};

// Only GetDisplayName yields data; every other member reports not implemented or S_FALSE.
class PageMoniker final : public RefCounted<IMoniker> {
 public:
  PageMoniker(OleString display_name, bool fails)
      : display_name_(std::move(display_name)), fails_(fails) {}

  HRESULT QueryInterface(REFIID riid, void** object) override {
    return Answer(riid, object, {IID_IMoniker, IID_IPersistStream, IID_IPersist});
  }
  HRESULT GetClassID(CLSID*) override { return E_NOTIMPL; }
  HRESULT IsDirty() override { return S_FALSE; }
  HRESULT Load(IStream*) override { return E_NOTIMPL; }
  HRESULT Save(IStream*, BOOL) override { return E_NOTIMPL; }
  HRESULT GetSizeMax(ULARGE_INTEGER*) override { return E_NOTIMPL; }
  HRESULT BindToObject(IBindCtx*, IMoniker*, REFIID, void**) override { return E_NOTIMPL; }
  HRESULT BindToStorage(IBindCtx*, IMoniker*, REFIID, void**) override { return E_NOTIMPL; }
  HRESULT Reduce(IBindCtx*, DWORD, IMoniker**, IMoniker**) override { return E_NOTIMPL; }
  HRESULT ComposeWith(IMoniker*, BOOL, IMoniker**) override { return E_NOTIMPL; }
  HRESULT Enum(BOOL, IEnumMoniker**) override { return E_NOTIMPL; }
  // The moniker never compares equal to any moniker, itself included.
  HRESULT IsEqual(IMoniker*) override { return S_FALSE; }
  HRESULT Hash(DWORD*) override { return E_NOTIMPL; }
  HRESULT IsRunning(IBindCtx*, IMoniker*, IMoniker*) override { return S_FALSE; }
  HRESULT GetTimeOfLastChange(IBindCtx*, IMoniker*, FILETIME*) override { return E_NOTIMPL; }
  HRESULT Inverse(IMoniker**) override { return E_NOTIMPL; }
  HRESULT CommonPrefixWith(IMoniker*, IMoniker**) override { return E_NOTIMPL; }
  HRESULT RelativePathTo(IMoniker*, IMoniker**) override { return E_NOTIMPL; }
  HRESULT GetDisplayName(IBindCtx* bind, IMoniker* left, LPOLESTR* name) override;
  HRESULT ParseDisplayName(IBindCtx*, IMoniker*, LPOLESTR, ULONG*, IMoniker**) override {
    return E_NOTIMPL;
  }
  // Kind 0 is MKSYS_NONE, meaning not a system moniker.
  HRESULT IsSystemMoniker(DWORD* kind) override {
    if (kind != nullptr) *kind = 0;
    return S_FALSE;
  }

 private:
  OleString display_name_;
  // Set when the site's mode is kNoDisplayName, which makes GetDisplayName return E_FAIL.
  bool fails_;
};

// The only object of the container a control sees. GetContainer offers no container, the show and
// save requests succeed doing nothing, and the mode decides what GetMoniker gives.
class ClientSite final : public RefCounted<IOleClientSite> {
 public:
  ClientSite(std::string page_url, MonikerMode mode)
      : page_url_(std::move(page_url)), mode_(mode) {}

  HRESULT QueryInterface(REFIID riid, void** object) override {
    return Answer(riid, object, {IID_IOleClientSite});
  }
  HRESULT SaveObject() override { return S_OK; }
  HRESULT GetMoniker(DWORD assign, DWORD which, IMoniker** moniker) override;
  HRESULT GetContainer(IOleContainer** container) override {
    // The out pointer is cleared so the caller holds no stale value after the failure.
    if (container != nullptr) *container = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT ShowObject() override { return S_OK; }
  HRESULT OnShowWindow(BOOL) override { return S_OK; }
  HRESULT RequestNewObjectLayout() override { return E_NOTIMPL; }

  // The (assignment, which-moniker) pairs the control asked for.
  const std::vector<std::pair<DWORD, DWORD>>& moniker_requests() const { return requests_; }

 private:
  std::string page_url_;
  MonikerMode mode_;
  // Grows by one on each GetMoniker call, failed ones included.
  std::vector<std::pair<DWORD, DWORD>> requests_;
};

// A growable stream in memory.
class MemoryStream final : public RefCounted<IStream> {
 public:
  // Starts empty at position 0 and is created with one reference, like every RefCounted object.
  HRESULT QueryInterface(REFIID riid, void** object) override {
    return Answer(riid, object, {IID_IStream, IID_ISequentialStream});
  }
  HRESULT Read(void* buffer, ULONG size, ULONG* read) override;
  HRESULT Write(const void* buffer, ULONG size, ULONG* written) override;
  HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) override;
  HRESULT SetSize(ULARGE_INTEGER size) override;
  HRESULT CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override {
    return E_NOTIMPL;
  }
  // The data lives only in memory, so there is nothing to commit or roll back.
  HRESULT Commit(DWORD) override { return S_OK; }
  HRESULT Revert() override { return S_OK; }
  HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }
  HRESULT Clone(IStream**) override { return E_NOTIMPL; }

  const std::vector<unsigned char>& bytes() const { return bytes_; }
  // Moves back to the start without truncating, so written bytes can be read again.
  void Rewind() { position_ = 0; }

 private:
  std::vector<unsigned char> bytes_;
  // May exceed bytes_.size() after Seek or SetSize.
  size_t position_ = 0;
};

}  // namespace qvl::activex_container
