// The type library of the control, described in interface definition
// language from the member table: the library (LIBID, version, language,
// help text), IQuorvelATM (dual, derived from IDispatch) with every member
// and its DISPID in slot order, and the coclass QuorvelATM. Registration
// writes it to a file and records that file under TypeLib\{LIBID}.
#pragma once

#include <string>

namespace qvl::activex {

std::string TypeLibraryDescription();

}  // namespace qvl::activex
