/*
 * Builds the type library's IDL text by concatenation: the library attributes, then the dual
 * IQuorvelATM interface, then the coclass. The interface gets one method line per member in
 * AllMembers order, skipping members not offered to the ActiveX host. MemberLine picks the propget
 * or propput attribute and the hex DISPID, and Parameters builds the argument list from the
 * member's kind, parameter names and type.
 */
#include "hosts/activex/type_library.h"

#include <cstdio>
#include <string_view>

#include "engine/card_session.h"
#include "hosts/activex/identifiers.h"
#include "hosts/surface/member_table.h"

namespace qvl::activex {
namespace {

using surface::Member;
using surface::MemberKind;
using surface::ValueType;

// Only kInt32 maps to LONG; every other type, void included, is written as BSTR.
const char* TypeName(ValueType type) {
  return type == ValueType::kInt32 ? "LONG" : "BSTR";
}

// The GUID without braces, as IDL writes it.
std::string Uuid(const com::GUID& guid) {
  // Drops the first and last characters, which are the braces GuidText adds.
  const std::string text = com::GuidText(guid);
  return text.substr(1, text.size() - 2);
}

std::string Parameters(const Member& m) {
  // A property put takes a single [in] newVal of the member's type, and its params are ignored.
  if (m.kind == MemberKind::kWrite) return std::string("[in] ") + TypeName(m.type) + " newVal";
  std::string out;
  // params is a comma-separated list of names, used untrimmed, and each becomes an [in] BSTR. For
  // example "a,b" with LONG result r gives "[in] BSTR a, [in] BSTR b, [out, retval] LONG* r";
  // empty params leave only the retval.
  std::string_view names = m.params;
  while (!names.empty()) {
    const size_t comma = names.find(',');
    out += "[in] BSTR ";
    out += names.substr(0, comma);
    out += ", ";
    names = comma == std::string_view::npos ? std::string_view() : names.substr(comma + 1);
  }
  return out + "[out, retval] " + TypeName(m.type) + "* " + m.result_name;
}

std::string MemberLine(const Member& m) {
  const char* attribute = m.kind == MemberKind::kRead    ? "propget, "
                          : m.kind == MemberKind::kWrite ? "propput, "
                                                         : "";
  char id[16];
  // At least two hex digits: DISPID 5 gives "0x05" and 300 gives "0x12C".
  std::snprintf(id, sizeof id, "0x%02X", static_cast<unsigned>(m.dispid));
  return std::string("    [") + attribute + "id(" + id + ")] HRESULT " + m.name + "(" +
         Parameters(m) + ");\n";
}

}  // namespace

std::string TypeLibraryDescription() {
  char lcid[16];
  // Four hex digits: 0x409 gives "0x0409".
  std::snprintf(lcid, sizeof lcid, "0x%04X", static_cast<unsigned>(kLibraryLanguage));
  // IDispatch and the automation types come from the system's IDL and
  // type library, so the text compiles as it stands.
  std::string out = "import \"oaidl.idl\";\n\n";
  out += "[\n  uuid(" + Uuid(LIBID_QUORVELATMLib) + "),\n  version(" + kLibraryVersion +
         "),\n  lcid(" + lcid + "),\n  helpstring(\"" + kLibraryHelp + "\")\n]\n";
  out += std::string("library ") + kLibraryName + "\n{\n  importlib(\"stdole2.tlb\");\n\n";
  out += "  [\n    object,\n    uuid(" + Uuid(IID_IQuorvelATM) +
         "),\n    dual,\n    oleautomation,\n    helpstring(\"" + kInterfaceHelp + "\")\n  ]\n";
  out += std::string("  interface ") + kInterfaceName + " : IDispatch\n  {\n";
  for (const Member& m : surface::AllMembers()) {
    if (m.OfferedBy(kHostActiveX)) out += MemberLine(m);
  }
  out += "  };\n\n";
  out += "  [\n    uuid(" + Uuid(CLSID_QuorvelATM) + "),\n    helpstring(\"" + kClassHelp +
         "\")\n  ]\n";
  out += std::string("  coclass ") + kClassName + "\n  {\n    [default] interface " +
         kInterfaceName + ";\n  };\n};\n";
  return out;
}

}  // namespace qvl::activex
