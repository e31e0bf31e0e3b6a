// The type library of the control, described in interface definition
// language from the member table: the library (LIBID, version, language,
// help text), IQuorvelATM (dual, derived from IDispatch) with every member
// and its DISPID in slot order, and the coclass QuorvelATM. Registration
// writes it to a file and records that file under TypeLib\{LIBID}. The
// same text, kept as typelib/type_library.idl (the unit tests
// hold the two equal), is what the Windows build compiles into the type
// library embedded in the module.
#pragma once

#include <string>

namespace qvl::activex {

std::string TypeLibraryDescription();

}  // namespace qvl::activex
