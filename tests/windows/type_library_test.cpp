// The type library embedded in the module, read back by the system's
// automation runtime: the library's identity, the dual interface with one
// function per member of the IDL (which the Linux unit tests hold equal to
// the member table) in slot order with its dispatch identifier, kind and
// parameters, and the class whose default interface it is.
#include <gtest/gtest.h>
#include <oaidl.h>
#include <oleauto.h>
#include <windows.h>
#include <wrl/client.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "hosts/activex/identifiers.h"

namespace {

using Microsoft::WRL::ComPtr;

constexpr GUID kLibid = qvl::activex::LIBID_QUORVELATMLib;
constexpr GUID kIid = qvl::activex::IID_IQuorvelATM;
constexpr GUID kClsid = qvl::activex::CLSID_QuorvelATM;
constexpr int kDispatchSlots = 7;  // IUnknown's three and IDispatch's four

// One member as the IDL declares it.
struct Declared {
  std::string name;
  MEMBERID dispid;
  INVOKEKIND kind;
  int params;  // with the [out, retval] result
};

std::vector<Declared> DeclaredMembers() {
  std::ifstream in(QVL_TYPE_LIBRARY_IDL);
  std::stringstream text;
  text << in.rdbuf();
  const std::string idl = text.str();
  static const std::regex kLine(
      R"(\[(propget, |propput, )?id\(0x([0-9A-F]+)\)\] HRESULT (\w+)\(([^)]*)\);)");
  std::vector<Declared> out;
  for (auto it = std::sregex_iterator(idl.begin(), idl.end(), kLine); it != std::sregex_iterator();
       ++it) {
    const std::smatch& m = *it;
    const std::string params = m[4];
    out.push_back({m[3], std::stoi(m[2], nullptr, 16),
                   m[1] == "propget, "   ? INVOKE_PROPERTYGET
                   : m[1] == "propput, " ? INVOKE_PROPERTYPUT
                                         : INVOKE_FUNC,
                   static_cast<int>(std::count(params.begin(), params.end(), '['))});
  }
  return out;
}

std::string Narrow(BSTR text) {
  std::string out;
  for (UINT i = 0; i < SysStringLen(text); ++i) out += static_cast<char>(text[i]);
  return out;
}

// The type's attributes, copied out of the runtime's block.
TYPEATTR Attributes(ITypeInfo* type) {
  TYPEATTR* attr = nullptr;
  EXPECT_EQ(type->GetTypeAttr(&attr), S_OK);
  if (attr == nullptr) return {};
  const TYPEATTR copy = *attr;
  type->ReleaseTypeAttr(attr);
  return copy;
}

// The type that implementation slot `index` of `type` refers to (-1: the
// interface half of a dual dispatch type).
ComPtr<ITypeInfo> Implemented(ITypeInfo* type, int index) {
  HREFTYPE ref = 0;
  ComPtr<ITypeInfo> out;
  EXPECT_EQ(type->GetRefTypeOfImplType(index, &ref), S_OK);
  EXPECT_EQ(type->GetRefTypeInfo(ref, &out), S_OK);
  return out;
}

// The embedded library of this test program, as a page's container loads
// the module's.
ComPtr<ITypeLib> LoadOwnLibrary() {
  wchar_t path[MAX_PATH];
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  ComPtr<ITypeLib> library;
  EXPECT_EQ(LoadTypeLibEx(path, REGKIND_NONE, &library), S_OK);
  return library;
}

// The library's description of the type with this identifier.
ComPtr<ITypeInfo> TypeOf(const GUID& guid) {
  const ComPtr<ITypeLib> library = LoadOwnLibrary();
  ComPtr<ITypeInfo> type;
  if (library) {
    EXPECT_EQ(library->GetTypeInfoOfGuid(guid, &type), S_OK);
  }
  return type;
}

TEST(EmbeddedTypeLibrary, NamesTheLibrary) {
  const ComPtr<ITypeLib> library = LoadOwnLibrary();
  ASSERT_TRUE(library);
  TLIBATTR* attr = nullptr;
  ASSERT_EQ(library->GetLibAttr(&attr), S_OK);
  EXPECT_TRUE(IsEqualGUID(attr->guid, kLibid));
  EXPECT_EQ(attr->wMajorVerNum, 1);
  EXPECT_EQ(attr->wMinorVerNum, 0);
  EXPECT_EQ(attr->lcid, qvl::activex::kLibraryLanguage);
  library->ReleaseTLibAttr(attr);
  BSTR name = nullptr;
  BSTR help = nullptr;
  ASSERT_EQ(library->GetDocumentation(-1, &name, &help, nullptr, nullptr), S_OK);
  EXPECT_EQ(Narrow(name), qvl::activex::kLibraryName);
  EXPECT_EQ(Narrow(help), qvl::activex::kLibraryHelp);
  SysFreeString(name);
  SysFreeString(help);
}

TEST(EmbeddedTypeLibrary, TheClassDefaultsToTheDualInterface) {
  const ComPtr<ITypeInfo> coclass = TypeOf(kClsid);
  ASSERT_TRUE(coclass);
  const TYPEATTR attr = Attributes(coclass.Get());
  EXPECT_EQ(attr.typekind, TKIND_COCLASS);
  EXPECT_EQ(attr.cImplTypes, 1);
  INT flags = 0;
  ASSERT_EQ(coclass->GetImplTypeFlags(0, &flags), S_OK);
  EXPECT_EQ(flags, IMPLTYPEFLAG_FDEFAULT);
  const ComPtr<ITypeInfo> face = Implemented(coclass.Get(), 0);
  ASSERT_TRUE(face);
  EXPECT_TRUE(IsEqualGUID(Attributes(face.Get()).guid, kIid));
}

// The vtable half of the dual interface, slot by slot against the IDL.
TEST(EmbeddedTypeLibrary, TheInterfaceHasEveryDeclaredMemberInSlotOrder) {
  const std::vector<Declared> declared = DeclaredMembers();
  ASSERT_FALSE(declared.empty()) << QVL_TYPE_LIBRARY_IDL;
  const ComPtr<ITypeInfo> dispatch = TypeOf(kIid);
  ASSERT_TRUE(dispatch);
  const TYPEATTR dispatch_attr = Attributes(dispatch.Get());
  EXPECT_EQ(dispatch_attr.typekind, TKIND_DISPATCH);
  EXPECT_NE(dispatch_attr.wTypeFlags & TYPEFLAG_FDUAL, 0);
  const ComPtr<ITypeInfo> face = Implemented(dispatch.Get(), -1);
  ASSERT_TRUE(face);
  const TYPEATTR face_attr = Attributes(face.Get());
  EXPECT_EQ(face_attr.typekind, TKIND_INTERFACE);
  ASSERT_EQ(face_attr.cFuncs, declared.size());
  for (size_t i = 0; i < declared.size(); ++i) {
    const Declared& want = declared[i];
    FUNCDESC* func = nullptr;
    ASSERT_EQ(face->GetFuncDesc(static_cast<UINT>(i), &func), S_OK);
    BSTR name = nullptr;
    UINT names = 0;
    EXPECT_EQ(face->GetNames(func->memid, &name, 1, &names), S_OK);
    EXPECT_EQ(Narrow(name), want.name) << i;
    SysFreeString(name);
    EXPECT_EQ(func->memid, want.dispid) << want.name;
    EXPECT_EQ(func->invkind, want.kind) << want.name;
    EXPECT_EQ(func->cParams, want.params) << want.name;
    EXPECT_EQ(func->oVft, static_cast<SHORT>((kDispatchSlots + i) * sizeof(void*))) << want.name;
    face->ReleaseFuncDesc(func);
  }
}

// A script's late-bound call goes by name to the identifier of the table.
TEST(EmbeddedTypeLibrary, NamesResolveToTheDeclaredIdentifiers) {
  const ComPtr<ITypeInfo> dispatch = TypeOf(kIid);
  ASSERT_TRUE(dispatch);
  for (const Declared& want : DeclaredMembers()) {
    std::wstring wide(want.name.begin(), want.name.end());
    LPOLESTR names[] = {wide.data()};
    MEMBERID id = MEMBERID_NIL;
    EXPECT_EQ(dispatch->GetIDsOfNames(names, 1, &id), S_OK) << want.name;
    EXPECT_EQ(id, want.dispid) << want.name;
  }
}

}  // namespace
