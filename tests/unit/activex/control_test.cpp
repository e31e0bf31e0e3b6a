/*
 * Drives the ActiveX control through a test container and checks what a page's script or browser
 * sees: the interfaces answered, aggregation, sites, object safety options, dispatch by DISPID,
 * name and table slot, the page address read from the site's moniker and the page check,
 * persisting the extent, drawing, and the module's unload count. Before each test the fixture
 * resets the process-wide card session and registers the container; every control created shares
 * that session but keeps its own page address. TearDown requires the scripted PC/SC port to have
 * used its whole script, so a test that scripts nothing proves the card went untouched.
 */
#include "hosts/activex/control.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstring>

#include "engine/card_session.h"
#include "hosts/activex/dual_interface.h"
#include "hosts/activex/identifiers.h"
#include "hosts/activex/module_exports.h"
#include "hosts/process_session.h"
#include "hosts/surface/member_table.h"
#include "test_process.h"

namespace qvl::activex_test {
namespace {

using namespace com;
using activex::CLSID_QuorvelATM;
using activex::CQuorvelATM;
using activex::IID_IQuorvelATM;
using activex_container::CallResult;
using activex_container::Control;
using activex_container::MemoryStream;
using activex_container::MonikerMode;
using activex_container::ScriptValue;
using surface::Member;
using surface::MemberKind;

class ControlTest : public testing::Test {
 protected:
  void SetUp() override {
    ResetTestSession();
    t_.Register();
  }
  void TearDown() override { EXPECT_TRUE(TestPcsc().Done()) << "PC/SC script not used up"; }

  // Defaults to the bank page reached through a moniker with a display name, the one setup under
  // which the page check can pass.
  std::unique_ptr<Control> Create(const std::string& page = kBankPage,
                                  MonikerMode mode = MonikerMode::kDisplayName) {
    return t_.Create(page, mode);
  }
  static CardSession& session() { return ProcessSession(); }
  // Reaches the control object behind the container's IDispatch pointer so tests can read PageUrl
  // directly.
  static CQuorvelATM& Object(const Control& c) { return *static_cast<CQuorvelATM*>(c.dispatch()); }

  TestContainer t_;
};

template <typename T>
T* Ask(IUnknown* unknown, REFIID riid, HRESULT* hr = nullptr) {
  // Wraps QueryInterface: null when refused, the HRESULT handed back on request, and on success
  // one reference the caller must release.
  void* found = nullptr;
  const HRESULT result = unknown->QueryInterface(riid, &found);
  if (hr != nullptr) *hr = result;
  return static_cast<T*>(found);
}

// ---- interfaces ----

TEST_F(ControlTest, QueryInterfaceAnswersTheInterfacesThisPlatformServes) {
  struct Case {
    const char* name;
    const IID& iid;
    bool offered;
  };
  const Case cases[] = {
      {"IUnknown", IID_IUnknown, true},
      {"IQuorvelATM", IID_IQuorvelATM, true},
      {"IDispatch", IID_IDispatch, true},
      {"IViewObjectEx", IID_IViewObjectEx, false},
      {"IViewObject2", IID_IViewObject2, true},
      {"IViewObject", IID_IViewObject, true},
      {"IOleInPlaceObjectWindowless", IID_IOleInPlaceObjectWindowless, false},
      {"IOleInPlaceObject", IID_IOleInPlaceObject, false},
      {"IOleWindow", IID_IOleWindow, false},
      {"IOleInPlaceActiveObject", IID_IOleInPlaceActiveObject, false},
      {"IOleControl", IID_IOleControl, false},
      {"IOleObject", IID_IOleObject, true},
      {"IPersistStreamInit", IID_IPersistStreamInit, true},
      {"IPersist", IID_IPersist, true},
      {"ISpecifyPropertyPages", IID_ISpecifyPropertyPages, false},
      {"IQuickActivate", IID_IQuickActivate, false},
      {"IPersistStorage", IID_IPersistStorage, false},
      {"IDataObject", IID_IDataObject, false},
      // No loadable type library on this platform to describe the class.
      {"IProvideClassInfo", IID_IProvideClassInfo, false},
      {"IProvideClassInfo2", IID_IProvideClassInfo2, false},
      {"IObjectWithSite", IID_IObjectWithSite, true},
      {"IObjectSafety", IID_IObjectSafety, true},
      {"IPersistPropertyBag", IID_IPersistPropertyBag, false},
      {"IClassFactory", IID_IClassFactory, false},
  };
  auto control = Create();
  IUnknown* identity = control->unknown();
  for (const Case& c : cases) {
    HRESULT hr = S_OK;
    IUnknown* found = Ask<IUnknown>(identity, c.iid, &hr);
    // Each offered interface must come back with S_OK and a pointer, each refused one with
    // E_NOINTERFACE and null.
    EXPECT_EQ(hr, c.offered ? S_OK : E_NOINTERFACE) << c.name;
    EXPECT_EQ(found != nullptr, c.offered) << c.name;
    if (found == nullptr) continue;
    // Every interface leads back to the same identity.
    IUnknown* back = Ask<IUnknown>(found, IID_IUnknown);
    EXPECT_EQ(back, identity) << c.name;
    // Both the lookup and the identity query added a reference, so both are released.
    back->Release();
    found->Release();
  }
}

// An aggregator that hands out its own identity and counts references.
class Outer final : public IUnknown {
 public:
  // Only IUnknown is answered here; every other request goes to the inner control, so inner must
  // be set before any such query.
  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (riid == IID_IUnknown) {
      AddRef();
      *object = static_cast<IUnknown*>(this);
      return S_OK;
    }
    return inner->QueryInterface(riid, object);
  }
  // The counts only move and never delete: the object lives on the test's stack, and refs starts
  // at 1 for the test's own hold.
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  ULONG refs = 1;
  IUnknown* inner = nullptr;
};

TEST_F(ControlTest, AggregatedControlDelegatesToItsOuterObject) {
  Outer outer;
  IClassFactory* factory = t_.container().FactoryOf(CLSID_QuorvelATM);
  ASSERT_NE(factory, nullptr);
  void* object = nullptr;
  // With an outer object, asking for anything but IUnknown must fail and leave the out pointer
  // null.
  EXPECT_EQ(factory->CreateInstance(&outer, IID_IDispatch, &object), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(object, nullptr);
  // Asking for IUnknown yields the inner control's own unknown, which the test keeps in
  // outer.inner and releases last.
  ASSERT_EQ(factory->CreateInstance(&outer, IID_IUnknown, &object), S_OK);
  factory->Release();
  outer.inner = static_cast<IUnknown*>(object);

  IDispatch* dispatch = Ask<IDispatch>(outer.inner, IID_IDispatch);
  ASSERT_NE(dispatch, nullptr);
  EXPECT_EQ(outer.refs, 2u);  // the reference went to the outer object
  IUnknown* identity = Ask<IUnknown>(dispatch, IID_IUnknown);
  // The inner interface asks its outer object for IUnknown, so the identity seen is the
  // aggregator, not the control.
  EXPECT_EQ(identity, static_cast<IUnknown*>(&outer));
  identity->Release();
  dispatch->Release();
  EXPECT_EQ(outer.refs, 1u);
  // While the inner control lives the module refuses to unload; releasing it is what lets the
  // count reach zero.
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
  outer.inner->Release();  // ends the inner control
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

TEST_F(ControlTest, OleObjectTellsItsClassStatusAndSite) {
  auto control = Create();
  IOleObject* ole = control->ole_object();
  DWORD status = 0;
  EXPECT_EQ(ole->GetMiscStatus(DVASPECT_CONTENT, &status), S_OK);
  EXPECT_EQ(status, 0x20191u);
  CLSID clsid{};
  EXPECT_EQ(ole->GetUserClassID(&clsid), S_OK);
  EXPECT_EQ(clsid, CLSID_QuorvelATM);
  IOleClientSite* site = nullptr;
  // GetClientSite hands back the container's site with a reference added, which is released below.
  EXPECT_EQ(ole->GetClientSite(&site), S_OK);
  EXPECT_EQ(site, static_cast<IOleClientSite*>(control->site()));
  site->Release();
}

// ---- IObjectWithSite ----

// A script host's site: a service provider at most, never a client site.
class ScriptHostSite final : public activex_container::RefCounted<IUnknown> {
 public:
  // Answer is given no interfaces beyond its own, so asking this site for IOleClientSite fails and
  // it offers no moniker to read a page from.
  HRESULT QueryInterface(REFIID riid, void** object) override { return Answer(riid, object, {}); }
};

TEST_F(ControlTest, SiteGivenThroughObjectWithSiteIsReadAsTheClientSiteIs) {
  // A control made without a client site, as a script host makes it.
  IClassFactory* factory = t_.container().FactoryOf(CLSID_QuorvelATM);
  ASSERT_NE(factory, nullptr);
  void* object = nullptr;
  // Created with no outer object and asked directly for IObjectWithSite, so no client site ever
  // arrives through IOleObject.
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IObjectWithSite, &object), S_OK);
  factory->Release();
  auto* with_site = static_cast<IObjectWithSite*>(object);
  auto& control = *static_cast<CQuorvelATM*>(with_site);
  // got starts non-null so the test sees GetSite write null when there is no site.
  void* got = &object;
  EXPECT_EQ(with_site->GetSite(IID_IUnknown, &got), E_FAIL);  // no site yet
  EXPECT_EQ(got, nullptr);

  // A script host's site carries no page: the page address stays empty and
  // ConnectCard is refused without touching the card.
  auto* script_site = new ScriptHostSite;
  EXPECT_EQ(with_site->SetSite(script_site), S_OK);
  EXPECT_EQ(control.PageUrl(), "");
  ASSERT_EQ(with_site->GetSite(IID_IUnknown, &got), S_OK);
  EXPECT_EQ(got, static_cast<IUnknown*>(script_site));
  static_cast<IUnknown*>(got)->Release();
  EXPECT_EQ(with_site->GetSite(IID_IOleClientSite, &got), E_NOINTERFACE);
  IDispatch* dispatch = static_cast<IDispatch*>(&control);
  // Invokes DISPID 0x06 as a method with no arguments and returns the long it reports.
  const auto connect = [&] {
    VARIANT result;
    VariantInit(&result);
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    EXPECT_EQ(
        dispatch->Invoke(0x06, IID_NULL, 0, DISPATCH_METHOD, &none, &result, nullptr, nullptr),
        S_OK);
    return result.lVal;
  };
  // Without a page the call gives 5004 and the matching error text, and the empty PC/SC script
  // shows no card call was made.
  EXPECT_EQ(connect(), 5004);
  EXPECT_EQ(session().ErrorInfo, "IE Url No Support! (5004)");

  // A browser's client site handed over here gives its page as
  // SetClientSite does; the site is held until it is replaced.
  auto* page_site =
      new activex_container::ClientSite(std::string(kBankPage), MonikerMode::kDisplayName);
  EXPECT_EQ(with_site->SetSite(page_site), S_OK);
  EXPECT_EQ(control.PageUrl(), kBankPage);
  // Handing over this site caused exactly one moniker request, recorded with the two arguments it
  // passed.
  const std::vector<std::pair<DWORD, DWORD>> asked = {{4, 1}};
  EXPECT_EQ(page_site->moniker_requests(), asked);
  ASSERT_EQ(with_site->GetSite(IID_IOleClientSite, &got), S_OK);
  EXPECT_EQ(got, static_cast<IOleClientSite*>(page_site));
  static_cast<IUnknown*>(got)->Release();
  // Withdrawing the site keeps the page it gave.
  EXPECT_EQ(with_site->SetSite(nullptr), S_OK);
  EXPECT_EQ(control.PageUrl(), kBankPage);
  // After withdrawal GetSite fails as it did before any site was set.
  EXPECT_EQ(with_site->GetSite(IID_IUnknown, &got), E_FAIL);
  // The test's own references from new are released last.
  script_site->Release();
  page_site->Release();
  with_site->Release();
}

// ---- IObjectSafety ----

struct SafetyCall {
  bool set;  // SetInterfaceSafetyOptions, else GetInterfaceSafetyOptions
  const IID* iid;
  DWORD mask, enable;  // for a set
  HRESULT expected;
  DWORD supported, enabled;  // for a get
};

struct SafetyCase {
  const char* name;
  std::vector<SafetyCall> calls;
};

const IID& kDispatch = IID_IDispatch;
const IID& kStream = IID_IPersistStreamInit;

// Builds a GetInterfaceSafetyOptions step expecting hr and the two masks it reports.
SafetyCall Get(const IID& iid, HRESULT hr, DWORD supported, DWORD enabled) {
  return {false, &iid, 0, 0, hr, supported, enabled};
}
// Builds a SetInterfaceSafetyOptions step with its mask, enable bits and expected hr.
SafetyCall Set(const IID& iid, DWORD mask, DWORD enable, HRESULT hr) {
  return {true, &iid, mask, enable, hr, 0, 0};
}

TEST_F(ControlTest, ObjectSafetyFollowsItsTable) {
  // Bit 1 is the callers option, supported by IDispatch, and bit 2 the data option, supported by
  // persistence. The table requires the enabled bits to be shared: a set through one interface
  // shows when the other is read, even when the set failed, as with the data option given to
  // IDispatch. Only bits in both mask and enable are kept: mask 3 with enable 1 enables bit 1
  // alone. A set on an interface the control does not offer records nothing.
  const SafetyCase cases[] = {
      {"fresh IDispatch", {Get(kDispatch, S_OK, 1, 0)}},
      {"fresh persistence", {Get(kStream, S_OK, 2, 0)}},
      {"IDispatch safe for callers", {Set(kDispatch, 1, 1, S_OK), Get(kDispatch, S_OK, 1, 1)}},
      {"IDispatch zero mask", {Set(kDispatch, 0, 1, E_FAIL), Get(kDispatch, S_OK, 1, 0)}},
      {"IDispatch zero enable", {Set(kDispatch, 1, 0, E_FAIL), Get(kDispatch, S_OK, 1, 0)}},
      {"IDispatch given only the data option",
       {Set(kDispatch, 2, 2, E_FAIL), Get(kDispatch, S_OK, 1, 0), Get(kStream, S_OK, 2, 2)}},
      {"IDispatch mask and enable combine",
       {Set(kDispatch, 3, 1, S_OK), Get(kDispatch, S_OK, 1, 1), Get(kStream, S_OK, 2, 0)}},
      {"persistence safe for data", {Set(kStream, 2, 2, S_OK), Get(kStream, S_OK, 2, 2)}},
      {"persistence given both", {Set(kStream, 3, 3, S_OK), Get(kDispatch, S_OK, 1, 1)}},
      {"persistence zero enable", {Set(kStream, 2, 0, E_FAIL), Get(kStream, S_OK, 2, 0)}},
      {"offered interface without options",
       {Get(IID_IOleObject, E_FAIL, 0, 0), Get(IID_IQuorvelATM, E_FAIL, 0, 0),
        Get(IID_IObjectWithSite, E_FAIL, 0, 0)}},
      {"offered interface still records the options",
       {Set(IID_IOleObject, 1, 1, E_FAIL), Get(kDispatch, S_OK, 1, 1)}},
      {"interface not offered changes nothing",
       {Set(IID_IOleInPlaceObject, 1, 1, E_NOINTERFACE),
        Set(IID_IPersistPropertyBag, 2, 2, E_NOINTERFACE), Get(kDispatch, S_OK, 1, 0),
        Get(kStream, S_OK, 2, 0), Get(IID_IPersistStorage, E_NOINTERFACE, 0, 0)}},
  };
  for (const SafetyCase& c : cases) {
    // A fresh control per case keeps options from one case out of the next.
    auto control = Create();
    IObjectSafety* safety = Ask<IObjectSafety>(control->unknown(), IID_IObjectSafety);
    ASSERT_NE(safety, nullptr);
    for (size_t i = 0; i < c.calls.size(); ++i) {
      const SafetyCall& call = c.calls[i];
      if (call.set) {
        EXPECT_EQ(safety->SetInterfaceSafetyOptions(*call.iid, call.mask, call.enable),
                  call.expected)
            << c.name << ", call " << i;
      } else {
        // Outputs start at 99 so the check sees that a failing get still writes zeros.
        DWORD supported = 99, enabled = 99;
        EXPECT_EQ(safety->GetInterfaceSafetyOptions(*call.iid, &supported, &enabled), call.expected)
            << c.name << ", call " << i;
        EXPECT_EQ(supported, call.supported) << c.name << ", call " << i;
        EXPECT_EQ(enabled, call.enabled) << c.name << ", call " << i;
      }
    }
    safety->Release();
  }
}

// ---- dispatch ----

TEST_F(ControlTest, EveryBoundPropertyAnswersByDispidAndByName) {
  auto control = Create();
  int reads = 0, writes = 0;
  // Methods are skipped; each read property is compared by DISPID and by name and must carry the
  // value type its table entry declares, and each write property must accept a value of its type.
  for (const Member& m : surface::AllMembers()) {
    if (m.kind == MemberKind::kMethod) continue;
    HRESULT hr = S_OK;
    EXPECT_EQ(control->IdOf(m.name, &hr), m.dispid) << m.name;
    if (m.kind == MemberKind::kRead) {
      const CallResult by_id = control->Invoke(m.dispid, DISPATCH_PROPERTYGET);
      const CallResult by_name = control->Get(m.name);
      EXPECT_EQ(by_id.hr, S_OK) << m.name;
      EXPECT_EQ(by_id.value, by_name.value) << m.name;
      const bool number = m.type == surface::ValueType::kInt32;
      EXPECT_EQ(std::holds_alternative<int32_t>(by_id.value), number) << m.name;
      EXPECT_EQ(std::holds_alternative<std::string>(by_id.value), !number) << m.name;
      ++reads;
    } else {
      const ScriptValue value =
          m.type == surface::ValueType::kInt32 ? ScriptValue(3) : ScriptValue("1");
      EXPECT_EQ(control->Invoke(m.dispid, DISPATCH_PROPERTYPUT, {value}).hr, S_OK) << m.name;
      ++writes;
    }
  }
  // The total is fixed, so a member added to or dropped from the table shows here.
  EXPECT_EQ(reads + writes, 87 + 4);  // every property is bound
}

TEST_F(ControlTest, MethodsThatDoNothingReportZeroAndKeepErrorInfo) {
  auto control = Create();
  // A marker in ErrorInfo shows the no-op methods leave it alone.
  session().ErrorInfo = "left as it was";
  EXPECT_EQ(control->Call("test").value, ScriptValue(0));
  EXPECT_EQ(control->Invoke(0x71, DISPATCH_METHOD).value, ScriptValue(0));
  EXPECT_EQ(control->Call("GetAtmCode", {"1", "2", "3"}).value, ScriptValue(0));
  EXPECT_EQ(control->Get("ErrorInfo").value, ScriptValue("left as it was"));
  // GetComVersion answers the same text by name and by DISPID 0x01.
  EXPECT_EQ(control->Call("GetComVersion").value, ScriptValue("2,2,0,1"));
  EXPECT_EQ(control->Invoke(0x01, DISPATCH_METHOD).value, ScriptValue("2,2,0,1"));
}

TEST_F(ControlTest, ReaderInsertAndTacLog5IgnoreWrites) {
  auto control = Create();
  session().ReaderInsertFlag = true;
  session().TACLog[5] = "LOG FIVE";
  // DISPID 0x24 reads the set insert flag as Y; the puts below succeed yet change nothing, and
  // TACLog5 likewise keeps its value.
  EXPECT_EQ(control->Invoke(0x24, DISPATCH_PROPERTYGET).value, ScriptValue("Y"));
  EXPECT_EQ(control->Invoke(0x24, DISPATCH_PROPERTYPUT, {"N"}).hr, S_OK);
  EXPECT_EQ(control->Put("ReaderInsert", "N").hr, S_OK);
  EXPECT_EQ(control->Get("ReaderInsert").value, ScriptValue("Y"));
  EXPECT_EQ(control->Put("TACLog5", "written").hr, S_OK);
  EXPECT_EQ(control->Invoke(0x58, DISPATCH_PROPERTYGET).value, ScriptValue("LOG FIVE"));
}

TEST_F(ControlTest, ReaderTypeTakesAnyNumberAndSetReaderTypeChecksIt) {
  auto control = Create();
  EXPECT_EQ(control->Put("ReaderType", 7).hr, S_OK);
  EXPECT_EQ(control->Get("ReaderType").value, ScriptValue(7));
  EXPECT_EQ(control->Put("ReaderType", "12").hr, S_OK);  // a numeric text is coerced
  EXPECT_EQ(session().ReaderType, 12);
  // Non-numeric text is refused with the failing argument's index, 0 for the only one.
  const CallResult refused = control->Put("ReaderType", "twelve");
  EXPECT_EQ(refused.hr, DISP_E_TYPEMISMATCH);
  EXPECT_EQ(refused.arg_error, 0u);
  // 99999999999 exceeds the 32-bit maximum of 2147483647, so the put overflows and ReaderType
  // keeps 12.
  EXPECT_EQ(control->Put("ReaderType", "99999999999").hr, DISP_E_OVERFLOW);
  EXPECT_EQ(session().ReaderType, 12);
  EXPECT_EQ(control->Call("SetReaderType", {"7"}).value, ScriptValue(5042));
  // The same DISPID reads and writes ReaderName.
  EXPECT_EQ(control->Invoke(0x22, DISPATCH_PROPERTYPUT, {"Virtual PCD 00 00"}).hr, S_OK);
  EXPECT_EQ(control->Invoke(0x22, DISPATCH_PROPERTYGET).value, ScriptValue("Virtual PCD 00 00"));
}

TEST_F(ControlTest, ConnectDriverPassesTheActiveXHostKind) {
  // One scripted context establishment is the only PC/SC call ConnectDriver may make; TearDown
  // fails if it goes unused.
  TestPcsc().Establish(0x55);
  auto control = Create();
  EXPECT_EQ(control->Call("ConnectDriver").value, ScriptValue(0));
  EXPECT_EQ(session().HostKind, 1);
}

TEST_F(ControlTest, CallsThatReachNoMemberAreRefused) {
  auto control = Create();
  HRESULT hr = S_OK;
  EXPECT_EQ(control->IdOf("NoSuchMember", &hr), std::nullopt);
  EXPECT_EQ(hr, DISP_E_UNKNOWNNAME);
  EXPECT_EQ(control->IdOf("getcomversion"), 0x01);  // automation names ignore case
  struct Case {
    const char* what;
    DISPID dispid;
    WORD flags;
    std::vector<ScriptValue> args;
    HRESULT expected;
  };
  // Each row checks one refusal: an unknown DISPID, a method read as a property, a write-only
  // read, a read-only write, and argument counts off either way; a method-and-get call on a
  // readable property succeeds.
  const Case cases[] = {
      {"no such DISPID", 0x74, DISPATCH_METHOD, {}, DISP_E_MEMBERNOTFOUND},
      {"method read as a property", 0x01, DISPATCH_PROPERTYGET, {}, DISP_E_MEMBERNOTFOUND},
      {"write-only property read", 0x43, DISPATCH_PROPERTYGET, {}, DISP_E_MEMBERNOTFOUND},
      {"read-only property written", 0x16, DISPATCH_PROPERTYPUT, {"x"}, DISP_E_MEMBERNOTFOUND},
      {"missing argument", 0x15, DISPATCH_METHOD, {"1", "2"}, DISP_E_BADPARAMCOUNT},
      {"extra argument", 0x71, DISPATCH_METHOD, {"1"}, DISP_E_BADPARAMCOUNT},
      {"no argument", 0x0B, DISPATCH_METHOD, {}, DISP_E_BADPARAMCOUNT},
      {"read through method and get", 0x16, DISPATCH_METHOD | DISPATCH_PROPERTYGET, {}, S_OK},
  };
  for (const Case& c : cases)
    EXPECT_EQ(control->Invoke(c.dispid, c.flags, c.args).hr, c.expected) << c.what;

  // The calling conventions of IDispatch itself.
  VARIANT arg;
  VariantInit(&arg);
  arg.vt = VT_I4;
  DISPID named = 0;
  // A named argument other than DISPID_PROPERTYPUT is refused.
  DISPPARAMS with_name{&arg, &named, 1, 1};
  IDispatch* d = control->dispatch();
  EXPECT_EQ(d->Invoke(0x0B, IID_NULL, 0, DISPATCH_METHOD, &with_name, nullptr, nullptr, nullptr),
            DISP_E_NONAMEDARGS);
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  // Invoke requires IID_NULL in its reserved interface argument.
  EXPECT_EQ(d->Invoke(0x01, IID_IDispatch, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr),
            DISP_E_UNKNOWNINTERFACE);
  // A put with no value cannot find its parameter.
  EXPECT_EQ(d->Invoke(0x22, IID_NULL, 0, DISPATCH_PROPERTYPUT, &none, nullptr, nullptr, nullptr),
            DISP_E_PARAMNOTFOUND);
  // A kind of value no script passes is a type mismatch, named by its place.
  arg.vt = VT_ERROR;
  // bad starts at 9 so the test sees Invoke write the failing argument's index, 0.
  UINT bad = 9;
  DISPPARAMS error_arg{&arg, nullptr, 1, 0};
  EXPECT_EQ(d->Invoke(0x0B, IID_NULL, 0, DISPATCH_METHOD, &error_arg, nullptr, nullptr, &bad),
            DISP_E_TYPEMISMATCH);
  EXPECT_EQ(bad, 0u);
}

// Text members take what a page's script passes as the NPAPI shell does: a
// number as the text the script would print for it, a boolean, null or an
// object as absent text, never an exception in the page.
TEST_F(ControlTest, ScriptValuesBecomeTextAsInTheOtherHost) {
  auto control = Create();
  struct Case {
    const char* what;
    VARIANT value;
    const char* text;
  };
  // Builds an initialised VARIANT of one type and lets the lambda fill in its value.
  auto make = [](VARTYPE vt, auto set) {
    VARIANT v;
    VariantInit(&v);
    v.vt = vt;
    set(v);
    return v;
  };
  // Doubles print without a trailing .0 and keep digits beyond 32 bits; VT_BOOL −1 is VARIANT_TRUE
  // yet still becomes empty text, as do null and a null object.
  const Case cases[] = {
      {"int", make(VT_I4, [](VARIANT& v) { v.lVal = 1500; }), "1500"},
      {"fraction", make(VT_R8, [](VARIANT& v) { v.dblVal = 12.5; }), "12.5"},
      {"integral double", make(VT_R8, [](VARIANT& v) { v.dblVal = 12345.0; }), "12345"},
      {"beyond 32 bits", make(VT_R8, [](VARIANT& v) { v.dblVal = 4294967296.0; }), "4294967296"},
      {"64-bit", make(VT_I8, [](VARIANT& v) { v.llVal = -5000000000; }), "-5000000000"},
      {"boolean", make(VT_BOOL, [](VARIANT& v) { v.boolVal = -1; }), ""},
      {"null", make(VT_NULL, [](VARIANT&) {}), ""},
      {"object", make(VT_DISPATCH, [](VARIANT& v) { v.pdispVal = nullptr; }), ""},
  };
  for (const Case& c : cases) {
    // PCode is reset to a marker each round so an ignored put cannot pass.
    session().PCode = "before";
    VARIANT arg = c.value;
    // A property put must name its value DISPID_PROPERTYPUT; DISPID 0x46 writes PCode, as the
    // check below shows.
    DISPID put = DISPID_PROPERTYPUT;
    DISPPARAMS params{&arg, &put, 1, 1};
    EXPECT_EQ(control->dispatch()->Invoke(0x46, IID_NULL, 0, DISPATCH_PROPERTYPUT, &params, nullptr,
                                          nullptr, nullptr),
              S_OK)
        << c.what;
    EXPECT_EQ(session().PCode, c.text) << c.what;
  }
}

TEST_F(ControlTest, ArgumentsArriveInOrderAndByReference) {
  auto control = Create();
  // Arguments are passed last first; a by-reference text is followed.
  BSTR reader = BstrFromUtf8("Reader by reference");
  VARIANT arg;
  VariantInit(&arg);
  arg.vt = VT_BYREF | VT_BSTR;
  arg.pbstrVal = &reader;
  DISPID put = DISPID_PROPERTYPUT;
  DISPPARAMS params{&arg, &put, 1, 1};
  EXPECT_EQ(control->dispatch()->Invoke(0x22, IID_NULL, 0, DISPATCH_PROPERTYPUT, &params, nullptr,
                                        nullptr, nullptr),
            S_OK);
  // The BSTR is freed before the check, so the session must hold its own copy of the text.
  SysFreeString(reader);
  EXPECT_EQ(session().ReaderName, "Reader by reference");
  // A number where a text is wanted becomes its decimal text.
  EXPECT_EQ(control->Put("PCode", 2525).hr, S_OK);
  EXPECT_EQ(session().PCode, "2525");
}

// ---- page address ----

TEST_F(ControlTest, PageUrlComesFromTheSitesMoniker) {
  // The path ends in one three-byte UTF-8 character, which must survive the trip through the
  // moniker's wide display name back to UTF-8.
  auto control = Create("https://atm.bank.example/\xE9\xA0\x81");  // a non-ASCII path
  EXPECT_EQ(Object(*control).PageUrl(), "https://atm.bank.example/\xE9\xA0\x81");
  const std::vector<std::pair<DWORD, DWORD>> asked = {{4, 1}};
  EXPECT_EQ(control->site()->moniker_requests(), asked);
}

TEST_F(ControlTest, PageUrlKeepsAtMost254CharactersAndNeverACutAddress) {
  // The prefix is 21 characters, so 233 letters make exactly 254.
  const std::string fits = "https://bank.example/" + std::string(254 - 21, 'a');
  ASSERT_EQ(fits.size(), 254u);
  EXPECT_EQ(Object(*Create(fits)).PageUrl(), fits);
  // One more and nothing is kept: a cut address could pass the page check
  // that the whole one fails. Here the cut would end at ".bank.example".
  const std::string label(60, 'x');
  // The host is 3 × 60 + 50 + 13 + 3 dots = 246 characters, so with the 8-character scheme the
  // 254-character cut is exactly scheme plus host.
  const std::string host =
      label + "." + label + "." + label + "." + std::string(50, 'x') + ".bank.example";
  const std::string crafted = "https://" + host + ".e.io/";
  ASSERT_EQ(crafted.substr(0, 254), "https://" + host);
  EXPECT_EQ(Object(*Create(crafted)).PageUrl(), "");
  // 255 characters is already too long, so the limit is exact.
  EXPECT_EQ(Object(*Create(fits + "b")).PageUrl(), "");
}

TEST_F(ControlTest, PageUrlStaysWhenTheContainerGivesNoName) {
  // A container that gives no moniker, or a moniker without a display name, leaves the page empty.
  EXPECT_EQ(Object(*Create(kBankPage, MonikerMode::kNoMoniker)).PageUrl(), "");
  EXPECT_EQ(Object(*Create(kBankPage, MonikerMode::kNoDisplayName)).PageUrl(), "");

  auto control = Create(kBankPage);
  IOleObject* ole = control->ole_object();
  // Replacing the site with one that gives no moniker keeps the page read earlier.
  auto* silent =
      new activex_container::ClientSite("https://other.example/", MonikerMode::kNoMoniker);
  EXPECT_EQ(ole->SetClientSite(silent), S_OK);
  EXPECT_EQ(Object(*control).PageUrl(), kBankPage);
  EXPECT_EQ(ole->SetClientSite(nullptr), S_OK);  // withdrawing the site
  EXPECT_EQ(Object(*control).PageUrl(), kBankPage);
  silent->Release();
}

// The page check runs before the card is touched (the PC/SC script is
// empty): only the bank's own https pages pass.
TEST_F(ControlTest, ConnectCardIsRefusedOffTheBankPage) {
  // 21 + 240 = 261 characters, over the 254 limit, so no page is kept.
  const std::string too_long = "https://bank.example/" + std::string(240, 'a');
  // Refused in turn: a file page, another host naming the bank only in its query, plain http, an
  // overlong address, and the bank page given with no moniker or no display name.
  const std::pair<std::string, MonikerMode> pages[] = {
      {"file:///home/user/bank.example/atm.html", MonikerMode::kDisplayName},
      {"https://evil.test/?next=bank.example", MonikerMode::kDisplayName},
      {"http://bank.example/atm", MonikerMode::kDisplayName},
      {too_long, MonikerMode::kDisplayName},
      {kBankPage, MonikerMode::kNoMoniker},
      {kBankPage, MonikerMode::kNoDisplayName},
  };
  for (const auto& [page, mode] : pages) {
    auto control = Create(page, mode);
    EXPECT_EQ(control->Call("ConnectCard").value, ScriptValue(5004)) << page;
    EXPECT_EQ(control->Get("ErrorInfo").value, ScriptValue("IE Url No Support! (5004)")) << page;
    // A refusal leaves the control working: the version call still answers.
    EXPECT_EQ(control->Call("GetComVersion").value, ScriptValue("2,2,0,1")) << page;
  }
}

TEST_F(ControlTest, TwoControlsShareTheSessionButNotTheirPages) {
  auto bank = Create(kBankPage);
  auto other = Create("file:///home/user/atm.html");
  // Writes through either control land in the one process session, whatever page that control sits
  // on.
  EXPECT_EQ(bank->Put("SessionKey", "00112233445566778899AABBCCDDEEFF").hr, S_OK);
  EXPECT_EQ(session().SessionKey, "00112233445566778899AABBCCDDEEFF");
  EXPECT_EQ(other->Put("ReaderName", "Virtual PCD 00 01").hr, S_OK);
  EXPECT_EQ(bank->Get("ReaderName").value, ScriptValue("Virtual PCD 00 01"));
  EXPECT_EQ(Object(*bank).PageUrl(), kBankPage);
  EXPECT_EQ(Object(*other).PageUrl(), "file:///home/user/atm.html");
  other.reset();  // a control going away leaves the session as it was
  EXPECT_EQ(bank->Get("ReaderName").value, ScriptValue("Virtual PCD 00 01"));
}

// ---- extent, persistence and drawing ----

TEST_F(ControlTest, ExtentPersistsAsCxAndCy) {
  auto first = Create();
  IPersistStreamInit* persist = Ask<IPersistStreamInit>(first->unknown(), IID_IPersistStreamInit);
  SIZEL size{4233, 1058};
  // A fresh control is clean; SetExtent dirties it, and Save with clear-dirty set to 1 cleans it
  // again.
  EXPECT_EQ(persist->IsDirty(), S_FALSE);
  EXPECT_EQ(first->ole_object()->SetExtent(DVASPECT_CONTENT, &size), S_OK);
  EXPECT_EQ(persist->IsDirty(), S_OK);
  auto* stream = new MemoryStream;
  EXPECT_EQ(persist->Save(stream, 1), S_OK);
  EXPECT_EQ(persist->IsDirty(), S_FALSE);
  ULARGE_INTEGER max{};
  EXPECT_EQ(persist->GetSizeMax(&max), S_OK);
  // GetSizeMax reports exactly the bytes Save wrote.
  EXPECT_EQ(max.QuadPart, stream->bytes().size());
  const std::string bytes(stream->bytes().begin(), stream->bytes().end());
  // The record names its fields in UTF-16LE, so _cx appears as the bytes _ 0 c 0 x 0.
  EXPECT_NE(bytes.find(std::string("_\0c\0x\0", 6)), std::string::npos);
  EXPECT_NE(bytes.find(std::string("_\0c\0y\0", 6)), std::string::npos);
  persist->Release();

  auto second = Create();
  IPersistStreamInit* loader = Ask<IPersistStreamInit>(second->unknown(), IID_IPersistStreamInit);
  // Rewound so the second control reads the record from its start.
  stream->Rewind();
  EXPECT_EQ(loader->Load(stream), S_OK);
  SIZEL loaded{};
  EXPECT_EQ(second->ole_object()->GetExtent(DVASPECT_CONTENT, &loaded), S_OK);
  EXPECT_EQ(loaded.cx, 4233);
  EXPECT_EQ(loaded.cy, 1058);

  // A cut record changes nothing.
  auto* cut = new MemoryStream;
  ULONG written = 0;
  // Two bytes short of the saved record.
  cut->Write(stream->bytes().data(), static_cast<ULONG>(stream->bytes().size() - 2), &written);
  cut->Rewind();
  // InitNew puts the default extent back first, so the check after the failed load shows Load left
  // it unchanged.
  EXPECT_EQ(loader->InitNew(), S_OK);
  EXPECT_EQ(loader->Load(cut), STG_E_READFAULT);
  EXPECT_EQ(second->ole_object()->GetExtent(DVASPECT_CONTENT, &loaded), S_OK);
  EXPECT_EQ(loaded.cx, CQuorvelATM::kDefaultExtent.cx);
  cut->Release();
  stream->Release();
  loader->Release();

  // A negative size is refused, and an aspect other than DVASPECT_CONTENT is refused whatever the
  // size.
  SIZEL negative{-1, 5};
  EXPECT_EQ(second->ole_object()->SetExtent(DVASPECT_CONTENT, &negative), E_INVALIDARG);
  EXPECT_EQ(second->ole_object()->SetExtent(4, &size), DV_E_DVASPECT);
}

TEST_F(ControlTest, DrawsItsCaptionCentredOnTheBaseline) {
  auto control = Create();
  IViewObject2* view = Ask<IViewObject2>(control->unknown(), IID_IViewObject2);
  ASSERT_NE(view, nullptr);
  constexpr int kWidth = 240, kHeight = 120;
  // RGB24 keeps 32 bits per pixel with the top byte unused, which is why the scan masks with
  // 0xFFFFFF.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  const RECTL bounds{0, 0, kWidth, kHeight};
  // On this platform the drawing context handed in as HDC is the cairo context itself.
  const HDC hdc = reinterpret_cast<HDC>(cr);
  EXPECT_EQ(view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, hdc, &bounds, nullptr,
                       nullptr, 0),
            S_OK);
  // An unsupported aspect and a null context are each refused with their own code.
  EXPECT_EQ(view->Draw(4, -1, nullptr, nullptr, nullptr, hdc, &bounds, nullptr, nullptr, 0),
            DV_E_DVASPECT);
  EXPECT_EQ(view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, nullptr, &bounds, nullptr,
                       nullptr, 0),
            E_INVALIDARG);
  // Flushed so cairo's pending drawing is in the pixel data read below.
  cairo_surface_flush(surface);

  // The ink's box: left and right about the middle, bottom on the middle line.
  int left = kWidth, right = -1, top = kHeight, bottom = -1;
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      uint32_t pixel;
      std::memcpy(&pixel, data + y * stride + x * 4, sizeof pixel);
      // White is the background painted above; every other pixel widens the ink box.
      if ((pixel & 0xFFFFFF) == 0xFFFFFF) continue;
      left = std::min(left, x), right = std::max(right, x);
      top = std::min(top, y), bottom = std::max(bottom, y);
    }
  }
  ASSERT_GE(right, 0) << "nothing drawn";
  // In the 240 × 120 area the ink's centre must lie within 3 pixels of x 120, its lowest row
  // within 1.5 of y 60, and its top above row 55, so the caption stands on the middle line rather
  // than straddling it.
  EXPECT_NEAR((left + right) / 2.0, kWidth / 2.0, 3.0);
  EXPECT_NEAR(bottom, kHeight / 2.0, 1.5);
  EXPECT_LT(top, kHeight / 2 - 5);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);

  SIZEL extent{};
  // GetExtent reports the default extent, since this control was never resized.
  EXPECT_EQ(view->GetExtent(DVASPECT_CONTENT, -1, nullptr, &extent), S_OK);
  EXPECT_EQ(extent.cx, CQuorvelATM::kDefaultExtent.cx);
  view->Release();
}

// ---- the dual interface's table slots ----

size_t SlotOf(const char* name, MemberKind kind) {
  // Members sit after kDispatchSlots entries in AllMembers order, and a property's read and write
  // entries are told apart by kind; a name not found fails the test and yields 0.
  const auto members = surface::AllMembers();
  for (size_t i = 0; i < members.size(); ++i) {
    if (members[i].kind == kind && std::string(members[i].name) == name)
      return activex::kDispatchSlots + i;
  }
  ADD_FAILURE() << name;
  return 0;
}

template <typename F>
F SlotFunction(void* object, size_t slot) {
  // The object's first word points at its function table; the entry is cast to a plain function
  // taking the object as its first argument.
  void* const* table = *static_cast<void* const* const*>(object);
  return reinterpret_cast<F>(table[slot]);
}

TEST_F(ControlTest, DualInterfaceSlotsReachTheMembers) {
  auto control = Create();
  void* dual = nullptr;
  ASSERT_EQ(control->unknown()->QueryInterface(IID_IQuorvelATM, &dual), S_OK);

  BSTR version = nullptr;
  // A method returning text hands it back through a BSTR out parameter, which the caller frees.
  auto get_text =
      SlotFunction<HRESULT (*)(void*, BSTR*)>(dual, SlotOf("GetComVersion", MemberKind::kMethod));
  EXPECT_EQ(get_text(dual, &version), S_OK);
  EXPECT_EQ(Utf8FromBstr(version), "2,2,0,1");
  SysFreeString(version);

  auto put_number =
      SlotFunction<HRESULT (*)(void*, LONG)>(dual, SlotOf("ReaderType", MemberKind::kWrite));
  auto get_number =
      SlotFunction<HRESULT (*)(void*, LONG*)>(dual, SlotOf("ReaderType", MemberKind::kRead));
  // A write through one slot is read back through the other slot of the same property.
  EXPECT_EQ(put_number(dual, 9), S_OK);
  LONG type = 0;
  EXPECT_EQ(get_number(dual, &type), S_OK);
  EXPECT_EQ(type, 9);

  BSTR reader = BstrFromUtf8("Virtual PCD 00 00");
  auto put_text =
      SlotFunction<HRESULT (*)(void*, BSTR)>(dual, SlotOf("ReaderName", MemberKind::kWrite));
  EXPECT_EQ(put_text(dual, reader), S_OK);
  SysFreeString(reader);
  EXPECT_EQ(session().ReaderName, "Virtual PCD 00 00");

  auto three = SlotFunction<HRESULT (*)(void*, BSTR, BSTR, BSTR, LONG*)>(
      dual, SlotOf("GetAtmCode", MemberKind::kMethod));
  LONG result = -1;
  // Null BSTRs stand for empty texts; the method answers 0.
  EXPECT_EQ(three(dual, nullptr, nullptr, nullptr, &result), S_OK);
  EXPECT_EQ(result, 0);

  // The IDispatch slots at the front of the same table.
  auto invoke = SlotFunction<HRESULT (*)(void*, DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*,
                                         EXCEPINFO*, UINT*)>(dual, 6);
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  VARIANT out;
  VariantInit(&out);
  EXPECT_EQ(invoke(dual, 0x23, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &out, nullptr, nullptr),
            S_OK);
  EXPECT_EQ(out.vt, VT_I4);
  EXPECT_EQ(out.lVal, 9);
  // Slot 2 is Release, dropping the reference QueryInterface gave.
  auto release = SlotFunction<ULONG (*)(void*)>(dual, 2);
  release(dual);
}

// ---- the module's entry points ----

TEST_F(ControlTest, ClassFactoryIsCachedAndCountsTowardsUnloading) {
  void* first = nullptr;
  void* second = nullptr;
  EXPECT_EQ(DllGetClassObject(IID_IDispatch, IID_IClassFactory, &first), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(DllGetClassObject(CLSID_QuorvelATM, IID_IDispatch, &first), E_NOINTERFACE);
  // Neither failed request left anything that blocks unloading.
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
  ASSERT_EQ(DllGetClassObject(CLSID_QuorvelATM, IID_IClassFactory, &first), S_OK);
  ASSERT_EQ(DllGetClassObject(CLSID_QuorvelATM, IID_IUnknown, &second), S_OK);
  // Both requests hand out the one cached factory, each with its own reference; the module can
  // unload only after both are released.
  EXPECT_EQ(first, second);
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
  auto* factory = static_cast<IClassFactory*>(first);
  factory->Release();
  static_cast<IUnknown*>(second)->Release();
  EXPECT_EQ(DllCanUnloadNow(), S_OK);

  // A server lock alone blocks unloading, and so does a live control in the block below.
  factory->LockServer(1);
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
  factory->LockServer(0);
  {
    auto control = Create();
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
  }
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

}  // namespace
}  // namespace qvl::activex_test
