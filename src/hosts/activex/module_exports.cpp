// The module's COM entry points and the one class factory of the process.
#include "hosts/activex/module_exports.h"

#include "engine/card_session.h"
#include "hosts/activex/control.h"
#include "hosts/activex/identifiers.h"
#include "hosts/activex/module_state.h"
#include "hosts/activex/registration.h"
#include "hosts/module_export.h"
#include "hosts/process_session.h"

namespace qvl::activex {
namespace {

using namespace com;

// Lives as long as the process. References handed out keep the module in
// use, as LockServer does.
class ClassFactory final : public IClassFactory {
 public:
  // Only IUnknown and IClassFactory are answered; on success the AddRef takes a module lock that
  // the caller's later Release gives back.
  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (!(riid == IID_IUnknown) && !(riid == IID_IClassFactory)) return E_NOINTERFACE;
    AddRef();
    *object = static_cast<IClassFactory*>(this);
    return S_OK;
  }
  // No count is kept on the object itself: each AddRef takes a module lock and each Release drops
  // one, so the fixed results 2 and 1 are not reference counts and the factory is never deleted.
  ULONG AddRef() override {
    AddModuleLock();
    return 2;
  }
  ULONG Release() override {
    ReleaseModuleLock();
    return 1;
  }
  // Every instance gets the process-wide session; aggregation and the requested interface are
  // passed on unchanged.
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
    return CQuorvelATM::Create(ProcessSession(), outer, riid, object);
  }
  HRESULT LockServer(BOOL lock) override {
    if (lock) {
      AddModuleLock();
    } else {
      ReleaseModuleLock();
    }
    return S_OK;
  }
};

// A function-local static, built on the first call with thread-safe initialization and kept until
// the process ends.
ClassFactory& Factory() {
  static ClassFactory factory;
  return factory;
}

}  // namespace
}  // namespace qvl::activex

using namespace qvl::activex;
using namespace qvl::com;

extern "C" {

// *object is nulled first, so every failing return leaves it null; a wrong CLSID fails before the
// factory is touched.
QVL_MODULE_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (!(clsid == CLSID_QuorvelATM)) return CLASS_E_CLASSNOTAVAILABLE;
  return Factory().QueryInterface(riid, object);
}

QVL_MODULE_EXPORT HRESULT DllCanUnloadNow() {
  // S_OK only when no lock at all is held.
  return ModuleLocks() == 0 ? S_OK : S_FALSE;
}

QVL_MODULE_EXPORT HRESULT DllRegisterServer() {
  const std::string module = ModulePath();
  // An empty module path fails with SELFREG_E_CLASS before any registry store is opened.
  if (module.empty()) return SELFREG_E_CLASS;
  return RegisterServer(RegistryStore::DefaultPath(), module);
}

QVL_MODULE_EXPORT HRESULT DllUnregisterServer() {
  return UnregisterServer(RegistryStore::DefaultPath());
}

}  // extern "C"
