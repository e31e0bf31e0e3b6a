/*
 * Checks the registry store kept in an INI file, and checks the control's registration against
 * that store. The RegistryStore tests write keys and values through EditRegistry and read them
 * back with Load. They check the file's mode and that no temporary file is left behind. They also
 * check that links, files others may write, and malformed content are refused without quoting that
 * content. The Registration tests use TestContainer to register, re-register and unregister the
 * module, and compare a full dump of keys against the expected set. The TypeLibrary tests match
 * the generated IDL against the member table and against the checked-in file.
 */
#include "hosts/activex/registration.h"

#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "engine/card_session.h"
#include "hosts/activex/com/registry_store.h"
#include "hosts/activex/identifiers.h"
#include "hosts/activex/type_library.h"
#include "hosts/surface/member_table.h"
#include "test_process.h"

namespace qvl::activex_test {
namespace {

using com::RegistryStore;
using Dump = std::map<std::string, std::map<std::string, std::string>>;

// The control's class key, used to plant a stale subkey under it and to build the expected dump.
constexpr const char kClsidKey[] = "CLSID\\{5E0C2B7A-9D41-4F63-8A27-C1B4D6E9F302}";
// Kept with its braces because the TypeLib values under the class and interface keys hold it in
// that form, and the unregistration check searches key names for it.
constexpr const char kLibid[] = "{7B3D9E51-2C86-4A0F-B5E2-6F1A8C4D0B97}";

// Reads the whole file as text; a file that cannot be opened yields an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Every key of the store with its values; a key without values maps to an
// empty map.
Dump Read(const std::string& path) {
  RegistryStore store;
  // A failed load is recorded as a test failure, but the dump is still built from whatever the
  // store holds, so the caller's comparison fails as well.
  EXPECT_TRUE(store.Load(path, nullptr));
  Dump dump;
  for (const std::string& key : store.Keys()) {
    // operator[] creates the entry even when the key has no values, so parent keys show up as
    // empty maps, as "CLSID" does in the expected dump.
    auto& values = dump[key];
    for (const auto& [name, data] : store.Values(key)) values[name] = data;
  }
  return dump;
}

// Each value is written through EditRegistry and then loaded into a fresh store, so every
// assertion checks what survived the file rather than what was kept in memory.
TEST(RegistryStore, KeysValuesAndSubtreesSurviveTheFile) {
  TestContainer t;
  std::string error;
  ASSERT_TRUE(com::EditRegistry(
      t.registry_path(),
      [](RegistryStore& s) {
        // Brackets, equals signs, a backslash and a newline could all be misread on an INI line,
        // and the default value must still come back byte for byte.
        s.SetValue("A\\B\\C", "", "default [with] = signs \\ and\nlines");
        // Writing under a path spelled in other letter case lands on the key created above, so
        // Named is then found under A\\B.
        s.SetValue("a\\b", "Named", "x");  // the same key in other letter case
        s.CreateKey("A\\Empty");
        // AB shares its first letter with A but is not a child of A, so DeleteTree("a") below must
        // leave it alone.
        s.SetValue("AB", "", "not below A");
      },
      &error))
      << error;
  RegistryStore store;
  ASSERT_TRUE(store.Load(t.registry_path(), &error)) << error;
  // Lookup ignores letter case in every path component: a\\B\\c finds the value written under
  // A\\B\\C.
  EXPECT_EQ(store.GetValue("a\\B\\c"), "default [with] = signs \\ and\nlines");
  EXPECT_EQ(store.GetValue("A\\B", "Named"), "x");
  EXPECT_TRUE(store.KeyExists("A"));  // parents are created
  EXPECT_TRUE(store.KeyExists("A\\Empty"));
  // A key that exists but has no default value gives nullopt, not an empty string.
  EXPECT_EQ(store.GetValue("A\\Empty"), std::nullopt);
  std::vector<std::string> subkeys = store.SubKeys("A");
  // SubKeys promises no order, so the list is sorted before comparing.
  std::sort(subkeys.begin(), subkeys.end());
  EXPECT_EQ(subkeys, (std::vector<std::string>{"B", "Empty"}));

  // Deleting by the lower-case name removes A together with all its descendants.
  store.DeleteTree("a");
  EXPECT_FALSE(store.KeyExists("A\\B\\C"));
  EXPECT_FALSE(store.KeyExists("A"));
  EXPECT_EQ(store.GetValue("AB"), "not below A");
}

// After one edit, the saved file must be readable and writable by its owner only.
TEST(RegistryStore, FileIsPrivateAndReplacedWhole) {
  TestContainer t;
  ASSERT_TRUE(com::EditRegistry(
      t.registry_path(), [](RegistryStore& s) { s.CreateKey("K"); }, nullptr));
  GStatBuf st;
  ASSERT_EQ(g_stat(t.registry_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Only the store and its lock file are left beside it: no temporary.
  GDir* dir = g_dir_open(t.folder().c_str(), 0, nullptr);
  std::set<std::string> names;
  while (const char* name = g_dir_read_name(dir)) names.insert(name);
  g_dir_close(dir);
  // Only the store and its lock are left beside it, so the save replaced the file in place rather
  // than leaving a temporary next to it.
  EXPECT_EQ(names, (std::set<std::string>{"registry.ini", "registry.ini.lock"}));
}

// When the store fails to parse, EditRegistry fails with a message and leaves the bytes as they
// were, so an edit never overwrites a file it could not read.
TEST(RegistryStore, UnreadableStoreIsReportedAndLeftAlone) {
  TestContainer t;
  ASSERT_TRUE(g_file_set_contents(t.registry_path().c_str(), "[broken\nx", -1, nullptr));
  std::string error;
  EXPECT_FALSE(com::EditRegistry(
      t.registry_path(), [](RegistryStore& s) { s.CreateKey("K"); }, &error));
  EXPECT_NE(error, "");
  EXPECT_EQ(ReadFile(t.registry_path()), "[broken\nx");
  EXPECT_EQ(com::RegistryStore::DefaultPath(), t.registry_path());  // the variable names it
}

// The store is read only from the user's own regular file that no other
// account may write, and no error quotes a line of any file.
TEST(RegistryStore, RefusesLinksAndFilesOthersMayWriteAndNeverQuotesThem) {
  TestContainer t;
  // A readable file beside the store that carries a marker string; the link case points at it, and
  // at the end it must be unchanged.
  const std::string elsewhere = t.folder() + "/elsewhere.ini";
  ASSERT_TRUE(
      g_file_set_contents(elsewhere.c_str(), "not a registry line m4tr8vkq2zxw7hpa", -1, nullptr));
  // Each case plants the store file its own way and names the phrase the load error must contain.
  struct Case {
    const char* what;
    std::function<void(const std::string&)> plant;
    const char* reason;
  };
  // A store file of the user's own with this content and mode.
  const auto own_file = [](std::string content, mode_t mode = 0600) {
    // The content is written with its explicit length, so embedded NUL bytes are kept, and then
    // the given mode is applied.
    return [content = std::move(content), mode](const std::string& path) {
      ASSERT_TRUE(g_file_set_contents(path.c_str(), content.data(),
                                      static_cast<gssize>(content.size()), nullptr));
      ASSERT_EQ(chmod(path.c_str(), mode), 0);
    };
  };
  // The NUL case builds its string with length 9 so the NUL is kept; constructing it from a C
  // string would stop before it.
  const Case cases[] = {
      {"a link to another file",
       [&](const std::string& path) { ASSERT_EQ(symlink(elsewhere.c_str(), path.c_str()), 0); },
       "symbolic link"},
      {"a file anyone may write", own_file("[K]\n", 0666), "another account"},
      {"a file with a NUL byte (its values would change on the next save)",
       own_file(std::string("[A]\nv=x\r\0\n", 9)), "not a registry file"},
      {"a value ending in a carriage return at the end of the file (it would lose it on the "
       "next save)",
       own_file("[A]\nv=x\r"), "not a registry file"},
      {"a file that is not UTF-8", own_file("[5]\n@=\x95\n"), "not a registry file"},
      {"a file that is no registry", own_file("m4tr8vkq2zxw7hpa\n["), "not a registry file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The old file is removed first because symlink fails when the path already exists, so every
    // case starts from no file.
    g_remove(t.registry_path().c_str());
    c.plant(t.registry_path());
    RegistryStore store;
    std::string error;
    // Both Load and EditRegistry must refuse, and the error must name the reason without
    // containing the marker text found in the file.
    EXPECT_FALSE(store.Load(t.registry_path(), &error));
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    EXPECT_EQ(error.find("m4tr8vkq2zxw7hpa"), std::string::npos) << error;
    EXPECT_FALSE(com::EditRegistry(
        t.registry_path(), [](RegistryStore& s) { s.CreateKey("K"); }, &error));
  }
  // Through the link case, neither a load nor an edit may have written through to the target file.
  EXPECT_EQ(ReadFile(elsewhere), "not a registry line m4tr8vkq2zxw7hpa")
      << "the target is untouched";
}

// Carriage-return-plus-newline line ends are accepted and stripped, unlike the lone carriage
// return at the file's end, which the refusal test rejects.
TEST(RegistryStore, WindowsLineEndsLoadAndKeepTheValues) {
  TestContainer t;
  ASSERT_TRUE(g_file_set_contents(t.registry_path().c_str(), "[A]\r\nv=x\r\n", -1, nullptr));
  // The mode is set to 0600 because a file that others may write would be refused.
  ASSERT_EQ(chmod(t.registry_path().c_str(), 0600), 0);
  RegistryStore store;
  std::string error;
  ASSERT_TRUE(store.Load(t.registry_path(), &error)) << error;
  EXPECT_EQ(store.GetValue("A", "v"), std::optional<std::string>("x"));
}

TEST(Registration, WritesExactlyTheControlsKeysAndTheTypeLibrary) {
  TestContainer t;
  t.Register();
  // The module path is the InprocServer32 default value, and with ", 101" appended it is the
  // ToolboxBitmap32 value.
  const std::string module = activex::ModulePath();
  // Derived from the registry path, this is both the linux64 value and the file compared below,
  // and it lives beside the HELPDIR folder.
  const std::string typelib = activex::TypeLibraryPath(t.registry_path());
  const std::string clsid = "{5E0C2B7A-9D41-4F63-8A27-C1B4D6E9F302}";
  const std::string c = kClsidKey;
  const std::string lib = std::string("TypeLib\\") + kLibid;
  const std::string iface = "Interface\\{2A9F4C16-83E5-4D7B-9C10-5B6E2F8A1D43}";
  // Register must write exactly these keys and values; one extra, missing or changed entry makes
  // the whole dump differ. Parent keys such as CLSID, TypeLib and Interface carry no values.
  const Dump expected = {
      {"QuorvelATM.QuorvelATM.1", {{"", "QuorvelATM Class"}}},
      {"QuorvelATM.QuorvelATM.1\\CLSID", {{"", clsid}}},
      {"QuorvelATM.QuorvelATM", {{"", "QuorvelATM Class"}}},
      {"QuorvelATM.QuorvelATM\\CLSID", {{"", clsid}}},
      {"QuorvelATM.QuorvelATM\\CurVer", {{"", "QuorvelATM.QuorvelATM.1"}}},
      {"CLSID", {}},
      {c, {{"", "QuorvelATM Class"}}},
      {c + "\\ProgID", {{"", "QuorvelATM.QuorvelATM.1"}}},
      {c + "\\VersionIndependentProgID", {{"", "QuorvelATM.QuorvelATM"}}},
      {c + "\\Programmable", {}},
      {c + "\\InprocServer32", {{"", module}, {"ThreadingModel", "Apartment"}}},
      {c + "\\Control", {}},
      {c + "\\Insertable", {}},
      {c + "\\ToolboxBitmap32", {{"", module + ", 101"}}},
      {c + "\\MiscStatus", {{"", "0"}}},
      {c + "\\MiscStatus\\1", {{"", "131473"}}},
      {c + "\\TypeLib", {{"", kLibid}}},
      {c + "\\Version", {{"", "1.0"}}},
      {"TypeLib", {}},
      {lib, {}},
      {lib + "\\1.0", {{"", "quorvelATM 1.0 Type Library"}}},
      {lib + "\\1.0\\409", {}},
      {lib + "\\1.0\\409\\linux64", {{"", typelib}}},
      {lib + "\\1.0\\FLAGS", {{"", "0"}}},
      {lib + "\\1.0\\HELPDIR", {{"", t.folder() + "/typelib"}}},
      {"Interface", {}},
      {iface, {{"", "IQuorvelATM"}}},
      {iface + "\\TypeLib", {{"", kLibid}, {"Version", "1.0"}}},
  };
  EXPECT_EQ(Read(t.registry_path()), expected);
  // Registration also writes the type library description to that path.
  EXPECT_EQ(ReadFile(typelib), activex::TypeLibraryDescription());
  // The module path is the real file this code runs from.
  EXPECT_TRUE(g_path_is_absolute(module.c_str()));
  EXPECT_TRUE(g_file_test(module.c_str(), G_FILE_TEST_IS_EXECUTABLE));
}

// A foreign class written before registration must survive unregistration, and so must the shared
// CLSID parent key.
TEST(Registration, UnregistrationLeavesTheClsidKeyAndOtherClasses) {
  TestContainer t;
  const std::string other = "CLSID\\{00000000-1111-2222-3333-444444444444}\\InprocServer32";
  ASSERT_TRUE(com::EditRegistry(
      t.registry_path(), [&](RegistryStore& s) { s.SetValue(other, "", "/other.so"); }, nullptr));
  t.Register();
  t.Register();  // registering again changes nothing
  // Unregistering must remove every key that names the control, its class, its library or its
  // interface, and must delete the type library file.
  ASSERT_EQ(t.container().UnregisterModule(activex::ModulePath()), com::S_OK);

  const Dump after = Read(t.registry_path());
  EXPECT_TRUE(after.count("CLSID"));
  EXPECT_EQ(after.at(other).at(""), "/other.so");
  // Only key names are searched here; values are not.
  for (const auto& [key, values] : after) {
    EXPECT_EQ(key.find("QuorvelATM"), std::string::npos) << key;
    EXPECT_EQ(key.find("5E0C2B7A"), std::string::npos) << key;
    EXPECT_EQ(key.find(kLibid), std::string::npos) << key;
    EXPECT_EQ(key.find("2A9F4C16"), std::string::npos) << key;
  }
  EXPECT_FALSE(
      g_file_test(activex::TypeLibraryPath(t.registry_path()).c_str(), G_FILE_TEST_EXISTS));
}

// A subkey planted under the class key before registering is gone afterwards, so registration
// replaces that subtree rather than merging into it.
TEST(Registration, ReregistrationDropsStaleValues) {
  TestContainer t;
  ASSERT_TRUE(com::EditRegistry(
      t.registry_path(),
      [](RegistryStore& s) { s.SetValue(std::string(kClsidKey) + "\\Stale", "", "old"); },
      nullptr));
  t.Register();
  EXPECT_EQ(Read(t.registry_path()).count(std::string(kClsidKey) + "\\Stale"), 0u);
}

// The versioned and the version-independent ProgID must both resolve through the registry to the
// same class and to this module's path. An unknown ProgID yields no class and a message.
TEST(Registration, ContainerResolvesTheProgIdsToTheClassAndModule) {
  TestContainer t;
  t.Register();
  for (const char* prog_id : {"QuorvelATM.QuorvelATM", "QuorvelATM.QuorvelATM.1"}) {
    const auto clsid = t.container().ClassOf(prog_id);
    ASSERT_TRUE(clsid) << prog_id;
    EXPECT_EQ(*clsid, activex::CLSID_QuorvelATM);
    EXPECT_EQ(t.container().ModuleOf(*clsid), activex::ModulePath());
  }
  std::string error;
  EXPECT_FALSE(t.container().ClassOf("Other.Control", &error));
  EXPECT_NE(error, "");
}

// The description lists every member of the table in slot order, with its
// DISPID, kind, parameters and result.
TEST(TypeLibrary, DescribesTheInterfaceFromTheMemberTable) {
  const std::string idl = activex::TypeLibraryDescription();
  // Fixed header fragments of the library, interface and coclass sections; each only has to occur
  // somewhere in the text.
  for (const char* expected :
       {"uuid(7B3D9E51-2C86-4A0F-B5E2-6F1A8C4D0B97)", "version(1.0)", "lcid(0x0409)",
        "helpstring(\"quorvelATM 1.0 Type Library\")", "library QUORVELATMLib",
        "uuid(2A9F4C16-83E5-4D7B-9C10-5B6E2F8A1D43)", "dual",
        "helpstring(\"IQuorvelATM Interface\")", "interface IQuorvelATM : IDispatch",
        "uuid(5E0C2B7A-9D41-4F63-8A27-C1B4D6E9F302)", "helpstring(\"QuorvelATM Class\")",
        "coclass QuorvelATM", "[default] interface IQuorvelATM;"}) {
    EXPECT_NE(idl.find(expected), std::string::npos) << expected;
  }
  // Captures one method line: group 1 is the optional propget or propput prefix, group 2 the two
  // upper-case hex digits of the id, group 3 the name, and group 4 the parameter list.
  static const std::regex kLine(
      R"(\[(propget, |propput, )?id\(0x([0-9A-F]{2})\)\] HRESULT (\w+)\((.*)\);)");
  std::vector<std::string> lines;
  // Matches are collected in text order, so index i pairs the i-th method line with the i-th
  // member.
  for (auto it = std::sregex_iterator(idl.begin(), idl.end(), kLine); it != std::sregex_iterator();
       ++it)
    lines.push_back(it->str());
  const auto members = surface::AllMembers();
  // Equal counts rule out extra or missing lines before the pairwise checks run.
  ASSERT_EQ(lines.size(), members.size());
  for (size_t i = 0; i < members.size(); ++i) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[i], m, kLine));
    const surface::Member& row = members[i];
    EXPECT_EQ(m[3], row.name);
    // Parsed in base 16, so id(0x0D) gives 13, which is compared with the member's dispid.
    EXPECT_EQ(std::stoi(m[2], nullptr, 16), row.dispid) << row.name;
    const std::string kind = m[1];
    // kRead maps to "propget, ", kWrite to "propput, " and any other kind to no prefix; a property
    // that is both read and written appears as two lines with one id, as ReaderType does with
    // 0x23.
    EXPECT_EQ(kind, row.kind == surface::MemberKind::kRead    ? "propget, "
                    : row.kind == surface::MemberKind::kWrite ? "propput, "
                                                              : "")
        << row.name;
  }
  // Samples of the parameter lists.
  for (const char* expected : {"[id(0x01)] HRESULT GetComVersion([out, retval] BSTR* pVal);",
                               "[id(0x0D)] HRESULT ChangePIN([in] BSTR oldPIN, [in] BSTR newPIN, "
                               "[out, retval] LONG* pVal);",
                               "[id(0x65)] HRESULT SetCardActive([out, retval] LONG* ret);",
                               "[propget, id(0x23)] HRESULT ReaderType([out, retval] LONG* pVal);",
                               "[propput, id(0x23)] HRESULT ReaderType([in] LONG newVal);",
                               "[propput, id(0x24)] HRESULT ReaderInsert([in] BSTR newVal);",
                               "[id(0x71)] HRESULT test([out, retval] LONG* pVal);"}) {
    // These exact lines pin the spelling of the parameters: inputs are marked [in], the result is
    // an [out, retval] pointer, and a property's put takes newVal.
    EXPECT_NE(idl.find(expected), std::string::npos) << expected;
  }
}

// The Windows build compiles the checked-in IDL into the module's type
// library; it must say what the member table says. On a change of the
// table the test leaves the new text beside itself to copy over.
TEST(TypeLibrary, CheckedInIdlIsTheDescription) {
  const std::string idl = activex::TypeLibraryDescription();
  // Bytes must match exactly, so any difference, whitespace included, falls through to the failure
  // below.
  if (ReadFile(QVL_TYPE_LIBRARY_IDL) == idl) return;
  // A relative path, so the fresh text lands in the current directory, which the failure message
  // prints.
  const std::string fresh = "type_library.idl";
  std::ofstream(fresh) << idl;
  ADD_FAILURE() << QVL_TYPE_LIBRARY_IDL << " differs from the member table: copy "
                << g_get_current_dir() << "/" << fresh << " over it";
}

}  // namespace
}  // namespace qvl::activex_test
