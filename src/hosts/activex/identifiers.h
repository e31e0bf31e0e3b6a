// The control's identity: class, interface and library identifiers, its
// program identifiers and the texts registered with them.
#pragma once

#include "hosts/activex/com_api.h"

namespace qvl::activex {

inline constexpr com::CLSID CLSID_QuorvelATM =
    com::MakeGuid("5E0C2B7A-9D41-4F63-8A27-C1B4D6E9F302");
inline constexpr com::IID IID_IQuorvelATM = com::MakeGuid("2A9F4C16-83E5-4D7B-9C10-5B6E2F8A1D43");
inline constexpr com::GUID LIBID_QUORVELATMLib =
    com::MakeGuid("7B3D9E51-2C86-4A0F-B5E2-6F1A8C4D0B97");

inline constexpr const char kProgId[] = "QuorvelATM.QuorvelATM.1";
inline constexpr const char kVersionIndependentProgId[] = "QuorvelATM.QuorvelATM";
inline constexpr const char kClassName[] = "QuorvelATM";
inline constexpr const char kClassHelp[] = "QuorvelATM Class";
inline constexpr const char kInterfaceName[] = "IQuorvelATM";
inline constexpr const char kInterfaceHelp[] = "IQuorvelATM Interface";
inline constexpr const char kLibraryName[] = "QUORVELATMLib";
inline constexpr const char kLibraryHelp[] = "quorvelATM 1.0 Type Library";
inline constexpr const char kProjectName[] = "quorvelATM";
inline constexpr const char kLibraryVersion[] = "1.0";
inline constexpr com::LCID kLibraryLanguage = 0x409;

// What the control tells containers about itself: recompose on resize,
// can't link inside, inside-out, activate when visible, set client site
// first.
inline constexpr com::DWORD kMiscStatus = 0x20191;

}  // namespace qvl::activex
