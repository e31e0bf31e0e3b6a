// Converting IDispatch arguments and results to and from the values of the
// scripting surface, with the coercions an automation caller expects
// (a number given for a text, a numeric text given for a number).
#pragma once

#include "hosts/activex/com_api.h"
#include "hosts/surface/member_table.h"

namespace qvl::activex {

// Reads one argument as the member wants it. By-reference arguments are
// followed. DISP_E_TYPEMISMATCH or DISP_E_OVERFLOW when it cannot be had.
com::HRESULT ArgumentValue(const com::VARIANT& arg, surface::ValueType wanted, surface::Value* out);

// Writes a member's result into a variant the caller owns (VT_I4, VT_BSTR,
// or VT_EMPTY for nothing). E_OUTOFMEMORY when the text cannot be allocated.
com::HRESULT StoreResult(const surface::Value& value, com::VARIANT* result);

}  // namespace qvl::activex
