// The operations the member table reaches that are not plain property
// access: the card session's operations with the hosts' own steps (host
// kind, page check) around them.
#pragma once

#include <span>

#include "hosts/surface/member_table.h"

namespace qvl::surface {

// The version text GetComVersion reports.
inline constexpr const char kComVersion[] = "2,2,0,1";

#define QVL_SURFACE_OP(name) \
  Value name(CallContext& call, const Member& member, std::span<const Value> args)

QVL_SURFACE_OP(OpConnectDriver);
QVL_SURFACE_OP(OpDisconnectDriver);
QVL_SURFACE_OP(OpListReadersName);
QVL_SURFACE_OP(OpCheckCardInsert);
QVL_SURFACE_OP(OpConnectCard);
QVL_SURFACE_OP(OpDisconnectCard);
QVL_SURFACE_OP(OpCheckCardChange);
QVL_SURFACE_OP(OpSetReaderType);
QVL_SURFACE_OP(OpReadBasicData);
QVL_SURFACE_OP(OpReadAuthInAcctNo);
QVL_SURFACE_OP(OpReadTACLog);
QVL_SURFACE_OP(OpVerifyPIN);
QVL_SURFACE_OP(OpChangePIN);
QVL_SURFACE_OP(OpDoInput);

#undef QVL_SURFACE_OP

}  // namespace qvl::surface
