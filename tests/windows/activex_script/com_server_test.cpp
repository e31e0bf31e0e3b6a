// The module as a container loads an in-process server: its class factory
// from DllGetClassObject, and the control's description handed out through
// IProvideClassInfo and IDispatch from the type library the module carries,
// read by the system's automation runtime; the site a script host gives
// through IObjectWithSite.
#include <gtest/gtest.h>
#include <oaidl.h>
#include <ocidl.h>
#include <windows.h>
#include <wrl/client.h>

#include <string>

#include "hosts/activex/identifiers.h"

namespace {

using Microsoft::WRL::ComPtr;

using GetClassObject = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);

class ComServerTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr))); }
  static void TearDownTestSuite() { CoUninitialize(); }

  // A new control from the module's class factory, asked for one of its
  // interfaces.
  template <typename Interface = IUnknown>
  static ComPtr<Interface> Create() {
    static const HMODULE module = LoadLibraryA(QVL_MODULE_DLL);
    EXPECT_NE(module, nullptr) << QVL_MODULE_DLL;
    if (module == nullptr) return nullptr;
    const auto get_class_object = reinterpret_cast<GetClassObject>(
        reinterpret_cast<void*>(GetProcAddress(module, "DllGetClassObject")));
    EXPECT_NE(get_class_object, nullptr);
    ComPtr<IClassFactory> factory;
    EXPECT_EQ(get_class_object(qvl::activex::CLSID_QuorvelATM, IID_PPV_ARGS(&factory)), S_OK);
    ComPtr<Interface> control;
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_PPV_ARGS(&control)), S_OK);
    return control;
  }
};

std::string NameOf(ITypeInfo* info) {
  BSTR name = nullptr;
  if (FAILED(info->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr))) return {};
  std::string out;
  for (UINT i = 0; i < SysStringLen(name); ++i) out += static_cast<char>(name[i]);
  SysFreeString(name);
  return out;
}

// The GUID and kind a type describes.
std::pair<GUID, TYPEKIND> IdentityOf(ITypeInfo* info) {
  TYPEATTR* attributes = nullptr;
  if (FAILED(info->GetTypeAttr(&attributes))) return {GUID_NULL, TKIND_MAX};
  const std::pair<GUID, TYPEKIND> out{attributes->guid, attributes->typekind};
  info->ReleaseTypeAttr(attributes);
  return out;
}

TEST_F(ComServerTest, ClassInfoIsTheCoclassOfTheModulesLibrary) {
  const ComPtr<IProvideClassInfo2> class_info = Create<IProvideClassInfo2>();
  ASSERT_NE(class_info, nullptr);
  ComPtr<ITypeInfo> coclass;
  ASSERT_EQ(class_info->GetClassInfo(&coclass), S_OK);
  const auto [guid, kind] = IdentityOf(coclass.Get());
  EXPECT_EQ(guid, qvl::activex::CLSID_QuorvelATM);
  EXPECT_EQ(kind, TKIND_COCLASS);
  EXPECT_EQ(NameOf(coclass.Get()), "QuorvelATM");
  // Its one interface is the control's default one.
  HREFTYPE href = 0;
  ASSERT_EQ(coclass->GetRefTypeOfImplType(0, &href), S_OK);
  ComPtr<ITypeInfo> implemented;
  ASSERT_EQ(coclass->GetRefTypeInfo(href, &implemented), S_OK);
  EXPECT_EQ(NameOf(implemented.Get()), "IQuorvelATM");

  // The control fires no events: no outgoing interface to name.
  GUID source = qvl::activex::CLSID_QuorvelATM;
  EXPECT_EQ(class_info->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &source), S_OK);
  EXPECT_EQ(source, GUID_NULL);
  EXPECT_EQ(class_info->GetGUID(2, &source), E_INVALIDARG);
  ComPtr<IProvideClassInfo> plain;
  EXPECT_EQ(class_info.As(&plain), S_OK);
}

TEST_F(ComServerTest, DispatchDescribesTheDualInterface) {
  const ComPtr<IDispatch> dispatch = Create<IDispatch>();
  ASSERT_NE(dispatch, nullptr);
  UINT count = 0;
  ASSERT_EQ(dispatch->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 1u);
  ComPtr<ITypeInfo> info;
  ASSERT_EQ(dispatch->GetTypeInfo(0, 0x409, &info), S_OK);
  EXPECT_EQ(IdentityOf(info.Get()).first, qvl::activex::IID_IQuorvelATM);
  EXPECT_EQ(NameOf(info.Get()), "IQuorvelATM");
  // The runtime's own name lookup on that description agrees with the
  // control's.
  OLECHAR name[] = L"ConnectCard";
  LPOLESTR names[] = {name};
  MEMBERID by_description = 0;
  ASSERT_EQ(info->GetIDsOfNames(names, 1, &by_description), S_OK);
  DISPID by_control = 0;
  ASSERT_EQ(dispatch->GetIDsOfNames(IID_NULL, names, 1, 0x409, &by_control), S_OK);
  EXPECT_EQ(by_description, 0x06);
  EXPECT_EQ(by_control, 0x06);
  ComPtr<ITypeInfo> none;
  EXPECT_EQ(dispatch->GetTypeInfo(1, 0x409, &none), DISP_E_BADINDEX);
  EXPECT_EQ(none, nullptr);
}

// A script host's site: a service provider, never a client site.
class ScriptHostSite final : public IServiceProvider {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    *object = nullptr;
    if (riid != IID_IUnknown && riid != IID_IServiceProvider) return E_NOINTERFACE;
    AddRef();
    *object = static_cast<IServiceProvider*>(this);
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }
  HRESULT STDMETHODCALLTYPE QueryService(REFGUID, REFIID, void** object) override {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG refs = 1;
};

TEST_F(ComServerTest, SiteWithoutAClientSiteIsHeldButGivesNoPage) {
  const ComPtr<IObjectWithSite> with_site = Create<IObjectWithSite>();
  ASSERT_NE(with_site, nullptr);
  ComPtr<IUnknown> got;
  EXPECT_EQ(with_site->GetSite(IID_PPV_ARGS(&got)), E_FAIL);

  ScriptHostSite site;
  ASSERT_EQ(with_site->SetSite(&site), S_OK);
  EXPECT_EQ(site.refs, 2u);
  ComPtr<IServiceProvider> provider;
  EXPECT_EQ(with_site->GetSite(IID_PPV_ARGS(&provider)), S_OK);
  EXPECT_EQ(provider.Get(), &site);
  provider.Reset();

  // No page address: ConnectCard is refused before the card is touched.
  ComPtr<IDispatch> dispatch;
  ASSERT_EQ(with_site.As(&dispatch), S_OK);
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  VARIANT result;
  VariantInit(&result);
  ASSERT_EQ(
      dispatch->Invoke(0x06, IID_NULL, 0x409, DISPATCH_METHOD, &none, &result, nullptr, nullptr),
      S_OK);
  EXPECT_EQ(result.vt, VT_I4);
  EXPECT_EQ(result.lVal, 5004);

  ASSERT_EQ(with_site->SetSite(nullptr), S_OK);
  EXPECT_EQ(site.refs, 1u);
}

}  // namespace
