// The NPAPI shell of the real plug-in module, driven through the test
// browser: entry points, plug-in functions, the scriptable object and its
// members. Every test ends with the browser finding no breach of the
// contract (references balanced, strings in browser memory, nothing called
// after shutdown).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <set>
#include <string>

#include "engine/card_session.h"
#include "hosts/surface/member_table.h"
#include "npapi_host.h"

namespace qvl::npapi_host {
namespace {

using surface::MemberKind;
using testing::IsEmpty;

// The bank's host appears only in the query string, and the page-check tests expect this address
// refused. Finding the host anywhere in the address is therefore not enough.
constexpr const char kBankPage[] = "https://bank.example/atm/index.html";
constexpr const char kOtherPage[] = "https://evil.test/?next=bank.example";

// Text and Int wrap an expected value as a successful outcome, for comparison with what Page calls
// return.
Outcome Text(const char* text) {
  return Outcome::Of(ScriptValue::String(text));
}
Outcome Int(int32_t n) {
  return Outcome::Of(ScriptValue::Int(n));
}

// Each test loads the module afresh, runs NP_Initialize through the Browser, and ends in TearDown.
// There the module is shut down and the browser must have recorded no contract breach.
class Shell : public testing::Test {
 protected:
  void SetUp() override {
    // Set before the Browser loads the module, so each test's module sees the test settings.
    setenv("QVLATM_SETTINGS", QVL_TEST_SETTINGS, 1);
    browser_ = std::make_unique<Browser>(QVL_NPAPI_MODULE);
    // A fatal failure here skips the test body, but TearDown still runs, hence its guard.
    ASSERT_TRUE(browser_->loaded()) << browser_->load_error();
    ASSERT_EQ(browser_->initialize_result(), NPERR_NO_ERROR);
  }
  void TearDown() override {
    // Skips shutdown when SetUp failed before or at loading. Otherwise Shutdown runs even where a
    // test already shut down, and must then still return NPERR_NO_ERROR.
    if (!browser_ || !browser_->loaded()) return;
    EXPECT_EQ(browser_->Shutdown(), NPERR_NO_ERROR);
    EXPECT_THAT(browser_->violations(), IsEmpty());
  }

  // Opens a page on the bank address unless told otherwise, and checks that NPP_New accepted the
  // instance.
  Page& Open(const char* url = kBankPage) {
    Page& page = browser_->Open(url);
    EXPECT_EQ(page.new_result(), NPERR_NO_ERROR);
    return page;
  }
  const NPPluginFuncs& plugin() const { return browser_->plugin_funcs(); }

  // Whether the module offers a member yet: bound in the table for this host.
  static bool Bound(const char* name, MemberKind kind) {
    // Looks the member up by exact name and kind among those bound for the NPAPI host.
    return surface::FindByName(name, kind, kHostNpapi) != nullptr;
  }

  std::unique_ptr<Browser> browser_;
};

// These three strings are what the Browser read through the module's entry points when it loaded.
TEST_F(Shell, AnnouncesItselfFromTheVersionRecord) {
  EXPECT_EQ(browser_->mime_description(), "application/QVL-Tellaro-plugin:rts:Tellaro");
  EXPECT_EQ(browser_->plugin_name(), "QVL-Tellaro-plugin");
  EXPECT_EQ(browser_->plugin_description(), "npQVLATM");
}

TEST_F(Shell, InitializeFillsThePluginTable) {
  const NPPluginFuncs& p = plugin();
  EXPECT_EQ(p.version, 19);
  // The module leaves the size field as the browser set it.
  EXPECT_EQ(p.size, sizeof(NPPluginFuncs));  // the browser's size stays
  // Every function of the plug-in table is filled, while javaClass stays null.
  for (const void* f :
       {(void*)p.newp, (void*)p.destroy, (void*)p.setwindow, (void*)p.newstream,
        (void*)p.destroystream, (void*)p.asfile, (void*)p.writeready, (void*)p.write,
        (void*)p.print, (void*)p.event, (void*)p.urlnotify, (void*)p.getvalue, (void*)p.setvalue}) {
    EXPECT_NE(f, nullptr);
  }
  EXPECT_EQ(p.javaClass, nullptr);

  // NP_GetEntryPoints fills a table the same way.
  auto entry = reinterpret_cast<NP_GetEntryPointsFunc>(browser_->Symbol("NP_GetEntryPoints"));
  // NP_GetEntryPoints must fill the same version and the same functions as NP_Initialize did, and
  // refuse a null table.
  ASSERT_NE(entry, nullptr);
  NPPluginFuncs table{};
  table.size = sizeof(table);
  EXPECT_EQ(entry(&table), NPERR_NO_ERROR);
  EXPECT_EQ(table.version, 19);
  EXPECT_EQ(table.newp, p.newp);
  EXPECT_EQ(table.getvalue, p.getvalue);
  EXPECT_EQ(entry(nullptr), NPERR_INVALID_FUNCTABLE_ERROR);
}

// Each malformed table is refused with its own error: a null browser table, a browser table of
// another version, one too short to reach releasevariantvalue, a null plug-in table, or one too
// short to reach getvalue.
TEST_F(Shell, RefusedTables) {
  auto initialize = reinterpret_cast<NP_InitializeFunc>(browser_->Symbol("NP_Initialize"));
  auto entry = reinterpret_cast<NP_GetEntryPointsFunc>(browser_->Symbol("NP_GetEntryPoints"));
  NPPluginFuncs funcs{};
  funcs.size = sizeof(funcs);
  NPNetscapeFuncs newer = browser_->browser_funcs();
  newer.version = 0x0100 | 27;
  NPNetscapeFuncs shorter = browser_->browser_funcs();
  // The size ends just before releasevariantvalue, so the table lacks that function and all that
  // follow.
  shorter.size = offsetof(NPNetscapeFuncs, releasevariantvalue);
  NPPluginFuncs small_plugin{};
  small_plugin.size = offsetof(NPPluginFuncs, getvalue);

  EXPECT_EQ(initialize(nullptr, &funcs), NPERR_INVALID_FUNCTABLE_ERROR);
  EXPECT_EQ(initialize(&newer, &funcs), NPERR_INCOMPATIBLE_VERSION_ERROR);
  EXPECT_EQ(initialize(&shorter, &funcs), NPERR_INVALID_FUNCTABLE_ERROR);
  NPNetscapeFuncs same = browser_->browser_funcs();
  EXPECT_EQ(initialize(&same, nullptr), NPERR_INVALID_FUNCTABLE_ERROR);
  EXPECT_EQ(initialize(&same, &small_plugin), NPERR_INVALID_FUNCTABLE_ERROR);
  // NP_GetEntryPoints applies the same size check to the plug-in table.
  EXPECT_EQ(entry(&small_plugin), NPERR_INVALID_FUNCTABLE_ERROR);
  // A refused table is never written.
  EXPECT_EQ(small_plugin.newp, nullptr);
  EXPECT_EQ(funcs.newp, nullptr);
  // The browser the module accepted first is still the one it calls.
  Page& page = Open();
  // The refused NP_Initialize calls did not replace the browser table the module accepted at
  // SetUp, so calls still reach the test Browser.
  EXPECT_EQ(page.Call("GetComVersion"), Text("2,2,0,1"));
}

// NP_GetValue answers only the name and description. Any other variable gets a generic error, and
// a null out-pointer is an invalid parameter.
TEST_F(Shell, ModuleValuesOtherThanNameAndDescriptionAreRefused) {
  auto get_value = reinterpret_cast<NP_GetValueFunc>(browser_->Symbol("NP_GetValue"));
  const char* text = nullptr;
  EXPECT_EQ(get_value(nullptr, NPPVpluginNeedsXEmbed, &text), NPERR_GENERIC_ERROR);
  EXPECT_EQ(get_value(nullptr, NPPVpluginNameString, nullptr), NPERR_INVALID_PARAM);
}

// With a null instance, each function that returns an error reports an invalid instance, and event
// returns 0. asfile, print and urlnotify return nothing and need only not fail.
TEST_F(Shell, PluginFunctionsWithoutAnInstance) {
  const NPPluginFuncs& p = plugin();
  EXPECT_EQ(p.newp(nullptr, nullptr, NP_EMBED, 0, nullptr, nullptr, nullptr),
            NPERR_INVALID_INSTANCE_ERROR);
  EXPECT_EQ(p.destroy(nullptr, nullptr), NPERR_INVALID_INSTANCE_ERROR);
  EXPECT_EQ(p.setwindow(nullptr, nullptr), NPERR_INVALID_INSTANCE_ERROR);
  EXPECT_EQ(p.newstream(nullptr, nullptr, nullptr, 0, nullptr), NPERR_INVALID_INSTANCE_ERROR);
  EXPECT_EQ(p.destroystream(nullptr, nullptr, 0), NPERR_INVALID_INSTANCE_ERROR);
  EXPECT_EQ(p.setvalue(nullptr, NPNVxDisplay, nullptr), NPERR_INVALID_INSTANCE_ERROR);
  EXPECT_EQ(p.writeready(nullptr, nullptr), NPERR_INVALID_INSTANCE_ERROR);
  EXPECT_EQ(p.write(nullptr, nullptr, 0, 10, nullptr), NPERR_INVALID_INSTANCE_ERROR);
  EXPECT_EQ(p.getvalue(nullptr, NPPVpluginNameString, nullptr), NPERR_INVALID_INSTANCE_ERROR);
  EXPECT_EQ(p.event(nullptr, nullptr), 0);
  p.asfile(nullptr, nullptr, nullptr);
  p.print(nullptr, nullptr);
  p.urlnotify(nullptr, nullptr, 0, nullptr);

  // An instance the module never set up has no record.
  NPP_t stranger{};
  // A zeroed instance has a null pdata, so the module finds no record and answers with a generic
  // error, not an invalid instance.
  const char* text = nullptr;
  EXPECT_EQ(p.getvalue(&stranger, NPPVpluginNameString, &text), NPERR_GENERIC_ERROR);
}

TEST_F(Shell, PluginFunctionsOnAnInstance) {
  const NPPluginFuncs& p = plugin();
  Page& page = Open();
  NPP npp = page.instance();
  // On a live instance these calls succeed with no effect the test can see. writeready offers
  // 0x0FFFFFFF bytes, and write consumes all 40 bytes given.
  EXPECT_EQ(p.setwindow(npp, nullptr), NPERR_NO_ERROR);
  EXPECT_EQ(p.newstream(npp, nullptr, nullptr, 0, nullptr), NPERR_NO_ERROR);
  EXPECT_EQ(p.destroystream(npp, nullptr, 0), NPERR_NO_ERROR);
  EXPECT_EQ(p.setvalue(npp, NPNVxDisplay, nullptr), NPERR_NO_ERROR);
  EXPECT_EQ(p.writeready(npp, nullptr), 0x0FFFFFFF);
  char data[40] = {};
  EXPECT_EQ(p.write(npp, nullptr, 0, 40, data), 40);
  EXPECT_EQ(p.event(npp, nullptr), 0);

  // The instance answers name and description with strings of its own, unlike the module-level
  // ones checked in AnnouncesItselfFromTheVersionRecord.
  const char* text = nullptr;
  EXPECT_EQ(p.getvalue(npp, NPPVpluginNameString, &text), NPERR_NO_ERROR);
  EXPECT_STREQ(text, "NPRuntimeTest");
  EXPECT_EQ(p.getvalue(npp, NPPVpluginDescriptionString, &text), NPERR_NO_ERROR);
  EXPECT_STREQ(text, "NPRuntime scriptability API test plugin");
  EXPECT_EQ(p.getvalue(npp, NPPVpluginNeedsXEmbed, &text), NPERR_GENERIC_ERROR);

  // A second NPP_New on the same instance keeps its record.
  void* record = npp->pdata;
  // NPP_New again on an instance that has a record keeps that record rather than replacing it.
  EXPECT_EQ(p.newp(nullptr, npp, NP_EMBED, 0, nullptr, nullptr, nullptr), NPERR_NO_ERROR);
  EXPECT_EQ(npp->pdata, record);
}

// Every request returns the one object of the instance with one more reference. The first request
// makes it 2 (the instance's and the page's), and the second request makes it 3.
TEST_F(Shell, TheSameObjectAtEveryRequestWithAReferenceEach) {
  Page& page = Open();
  NPError error = NPERR_GENERIC_ERROR;
  NPObject* first = page.RequestScriptableObject(&error);
  ASSERT_EQ(error, NPERR_NO_ERROR);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->_class->structVersion, 3u);
  EXPECT_EQ(browser_->ReferenceCount(first), 2u);  // the instance's and the page's
  NPObject* second = page.RequestScriptableObject();
  EXPECT_EQ(second, first);
  EXPECT_EQ(browser_->ReferenceCount(first), 3u);

  // Each instance has an object of its own.
  Page& other = Open();
  EXPECT_NE(other.Object(), first);

  // Closing the page leaves nothing behind (the browser checks all of it).
  EXPECT_EQ(browser_->Close(page), NPERR_NO_ERROR);
  EXPECT_FALSE(browser_->IsLive(first));
}

// NPP_Destroy clears pdata while the browser still holds the object. Every member call, read,
// write, HasMethod and default call must then refuse rather than reach a session.
TEST_F(Shell, AnObjectOutlivingItsInstanceAnswersNothing) {
  Page& page = Open();
  NPObject* object = page.Object();
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(plugin().destroy(page.instance(), nullptr), NPERR_NO_ERROR);
  EXPECT_EQ(page.instance()->pdata, nullptr);
  // The browser still holds the object and scripts it.
  EXPECT_TRUE(browser_->IsLive(object));
  EXPECT_EQ(page.Call("GetComVersion"), Outcome::Refused());
  EXPECT_EQ(page.Get("ErrorInfo"), Outcome::Refused());
  EXPECT_FALSE(page.Set("ReaderName", ScriptValue::String("x")));
  EXPECT_FALSE(page.HasMethod("GetComVersion"));
  EXPECT_EQ(page.CallDefault(), Outcome::Refused());
}

TEST_F(Shell, HasMethodAndHasPropertyFollowTheBoundMembers) {
  Page& page = Open();
  std::set<std::string> methods, properties;
  // Splits every member in the table by kind, then checks both answers for each name. A method is
  // never a property, and a name counts as a property if it is bound for reading or for writing.
  for (const surface::Member& m : surface::AllMembers()) {
    (m.kind == MemberKind::kMethod ? methods : properties).insert(m.name);
  }
  for (const std::string& name : methods) {
    EXPECT_EQ(page.HasMethod(name), Bound(name.c_str(), MemberKind::kMethod)) << name;
    EXPECT_FALSE(page.HasProperty(name)) << name;
  }
  for (const std::string& name : properties) {
    const bool bound =
        Bound(name.c_str(), MemberKind::kRead) || Bound(name.c_str(), MemberKind::kWrite);
    EXPECT_EQ(page.HasProperty(name), bound) << name;
    EXPECT_FALSE(page.HasMethod(name)) << name;
  }
  EXPECT_TRUE(page.HasMethod("GetComVersion"));
  EXPECT_TRUE(page.HasProperty("ReaderType"));  // write-only here, still a property
  EXPECT_TRUE(page.HasProperty("TACLog5"));
  EXPECT_FALSE(page.HasMethod("test"));           // the other host's only
  EXPECT_FALSE(page.HasMethod("getcomversion"));  // names are exact
  EXPECT_FALSE(page.HasProperty("Nonexistent"));
}

// The default call answers one fixed text whatever arguments it gets. Other hosts' methods, names
// in the wrong case, unknown names, property names and the empty name are refused.
TEST_F(Shell, MethodCalls) {
  Page& page = Open();
  EXPECT_EQ(page.Call("GetComVersion"), Text("2,2,0,1"));
  EXPECT_EQ(page.CallDefault(), Text("default method return val"));
  EXPECT_EQ(page.CallDefault({ScriptValue::Int(1)}), Text("default method return val"));
  for (const char* refused : {"test", "getcomversion", "Nonexistent", "ErrorInfo", ""}) {
    EXPECT_EQ(page.Call(refused), Outcome::Refused()) << refused;
  }
}

// ErrorInfo is captured before the calls, so a change made by any of the GetAtmCode calls would
// show at the end.
TEST_F(Shell, ArgumentsAreReadOnlyAsFarAsGiven) {
  Page& page = Open();
  page.Set("ReaderName", ScriptValue::String("before"));
  const Outcome before = page.Get("ErrorInfo");
  // GetAtmCode takes three texts: fewer, more, and values of other kinds
  // are all fine, and nothing of the session changes.
  const std::vector<std::vector<ScriptValue>> calls = {
      {},
      {ScriptValue::String("1")},
      {ScriptValue::String("1"), ScriptValue::String("2"), ScriptValue::String("3"),
       ScriptValue::String("4"), ScriptValue::String("5")},
      {ScriptValue::Int(1), ScriptValue::Null(), ScriptValue::Double(2.5)},
      {ScriptValue::Bool(true), ScriptValue::Void()},
  };
  for (const auto& args : calls) EXPECT_EQ(page.Call("GetAtmCode", args), Int(0));
  // The session is unchanged after all five calls, in error text and in reader name.
  EXPECT_EQ(page.Get("ErrorInfo"), before);
  EXPECT_EQ(page.Get("ReaderName"), Text("before"));
}

TEST_F(Shell, PropertyWritesAndReads) {
  Page& page = Open();
  EXPECT_TRUE(page.Set("ReaderName", ScriptValue::String("Virtual PCD 00 00")));
  EXPECT_EQ(page.Get("ReaderName"), Text("Virtual PCD 00 00"));
  // A number is the text the script would print for it; a boolean, null
  // or an object is absent text.
  struct Written {
    ScriptValue value;
    const char* text;
  };
  // Numbers are written as their shortest script text. 12345.0 gives "12345" without ".0",
  // 4294967296 stays whole though beyond int32, and 1e21 switches to exponent form.
  const Written writes[] = {
      {ScriptValue::Int(1500), "1500"},
      {ScriptValue::Double(12.5), "12.5"},
      {ScriptValue::Double(12345.0), "12345"},
      {ScriptValue::Double(4294967296.0), "4294967296"},
      {ScriptValue::Double(1e21), "1e+21"},
      {ScriptValue::Bool(true), ""},
      {ScriptValue::Null(), ""},
      {ScriptValue::Void(), ""},
  };
  for (const Written& w : writes) {
    EXPECT_TRUE(page.Set("ReaderName", w.value)) << w.text;
    EXPECT_EQ(page.Get("ReaderName"), Text(w.text)) << w.text;
  }
  // Texts may carry any bytes up to a NUL; the browser's copy is not kept.
  EXPECT_TRUE(page.Set("ReaderName", ScriptValue::String(std::string("ab\0cd", 5))));
  EXPECT_EQ(page.Get("ReaderName"), Text("ab"));

  // A write-only number accepts an Int or a Double holding a whole value.
  EXPECT_TRUE(page.Set("ReaderType", ScriptValue::Int(3)));
  EXPECT_TRUE(page.Set("ReaderType", ScriptValue::Double(2.0)));
  EXPECT_TRUE(page.Set("Amount", ScriptValue::String("1500")));
  EXPECT_TRUE(page.Set("PCode", ScriptValue::String("2500")));

  // Reads give int32 or text as the member says.
  EXPECT_EQ(page.Get("ReaderCount").value.type, ScriptValue::Type::kInt32);
  EXPECT_EQ(page.Get("AccountNo0").value.type, ScriptValue::Type::kString);
  EXPECT_EQ(page.Get("ReaderInsert").value.type, ScriptValue::Type::kString);
}

TEST_F(Shell, RefusedReadsAndWrites) {
  Page& page = Open();
  // Writes are refused for read-only members, methods, unknown names and names in the wrong case.
  // Reads are refused for write-only members, methods, unknown names and names in the wrong case.
  for (const char* name : {"ReaderInsert", "TACLog5", "ErrorInfo", "CardNo", "Nonexistent",
                           "GetComVersion", "readername"}) {
    EXPECT_FALSE(page.Set(name, ScriptValue::String("x"))) << name;
  }
  for (const char* name : {"ReaderType", "nono", "Amount", "SessionKey", "Nonexistent",
                           "GetComVersion", "errorinfo"}) {
    EXPECT_EQ(page.Get(name), Outcome::Refused()) << name;
  }
  // No property can be removed, even a writable one.
  EXPECT_FALSE(page.Remove("ReaderName"));
}

// Both instances reach the same session, so a write on the bank page shows on the other page. It
// still shows there after the bank page is closed.
TEST_F(Shell, PagesShareTheOneSession) {
  Page& first = Open();
  Page& second = browser_->Open(kOtherPage);
  EXPECT_TRUE(first.Set("ReaderName", ScriptValue::String("Shared reader")));
  EXPECT_EQ(second.Get("ReaderName"), Text("Shared reader"));
  browser_->Close(first);
  EXPECT_EQ(second.Get("ReaderName"), Text("Shared reader"));
}

// After NP_Shutdown, NPP_New still answers NPERR_NO_ERROR, but getvalue yields no object and an
// error. TearDown then confirms that none of these calls reached the browser.
TEST_F(Shell, NoBrowserCallAfterShutdown) {
  Page& page = Open();
  EXPECT_EQ(page.Call("GetComVersion"), Text("2,2,0,1"));
  EXPECT_EQ(browser_->Shutdown(), NPERR_NO_ERROR);
  // A browser that calls in anyway: the module asks nothing of it.
  NPP_t late{};
  const NPPluginFuncs& p = plugin();
  EXPECT_EQ(p.newp(nullptr, &late, NP_EMBED, 0, nullptr, nullptr, nullptr), NPERR_NO_ERROR);
  NPObject* object = nullptr;
  EXPECT_NE(p.getvalue(&late, NPPVpluginScriptableNPObject, &object), NPERR_NO_ERROR);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(p.destroy(&late, nullptr), NPERR_NO_ERROR);
}

// ---- the page check before ConnectCard ----

class PageCheckBeforeConnect : public Shell {
 protected:
  // Adds nothing to Shell's setup.
  void SetUp() override { Shell::SetUp(); }
};

// ConnectCard answers 5004 and sets ErrorInfo for a foreign host, for the bank host over plain
// http, and for a page with no address at all.
TEST_F(PageCheckBeforeConnect, OtherPagesGet5004) {
  for (std::optional<std::string> url :
       {std::optional<std::string>(kOtherPage), std::optional<std::string>("http://bank.example/"),
        std::optional<std::string>()}) {
    Page& page = browser_->Open(url);
    EXPECT_EQ(page.Call("ConnectCard"), Int(5004)) << url.value_or("(no address)");
    EXPECT_EQ(page.Get("ErrorInfo"), Text("IE Url No Support! (5004)"));
    // Its other members still run.
    EXPECT_EQ(page.Call("GetComVersion"), Text("2,2,0,1"));
    browser_->Close(page);
  }
}

// The check uses each instance's own address. The other page, opened first, is refused even though
// a bank page opened afterwards.
TEST_F(PageCheckBeforeConnect, EachInstanceChecksItsOwnPage) {
  // A bank page opened later in the same process does not lend its address
  // to a page opened before it.
  Page& other = browser_->Open(kOtherPage);
  Open(kBankPage);
  EXPECT_EQ(other.Call("ConnectCard"), Int(5004));
}

}  // namespace
}  // namespace qvl::npapi_host
