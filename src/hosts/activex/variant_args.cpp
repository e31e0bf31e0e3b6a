#include "hosts/activex/variant_args.h"

#include <charconv>
#include <cmath>
#include <string>

#include "hosts/surface/number_text.h"

namespace qvl::activex {
namespace {

using namespace com;
using surface::Value;
using surface::ValueType;

// A plain integer value of the variant, when it holds one.
std::optional<int64_t> IntegerOf(const VARIANT& v) {
  switch (v.vt) {
    case VT_I1:
      return v.cVal;
    case VT_I2:
      return v.iVal;
    case VT_UI2:
      return v.uiVal;
    case VT_I8:
      return v.llVal;
    case VT_I4:
      return v.lVal;
    case VT_INT:
      return v.intVal;
    case VT_UI1:
      return v.bVal;
    case VT_UI4:
      return v.ulVal;
    case VT_UINT:
      return v.uintVal;
    default:
      return std::nullopt;
  }
}

// The variant a by-reference argument points at, copied by value; the
// argument itself when it is not by reference.
std::optional<VARIANT> Followed(const VARIANT& arg) {
  if ((arg.vt & VT_BYREF) == 0) return arg;
  if (arg.byref == nullptr) return std::nullopt;
  VARIANT v;
  VariantInit(&v);
  v.vt = static_cast<VARTYPE>(arg.vt & ~VT_BYREF);
  switch (v.vt) {
    case VT_VARIANT:
      return (arg.pvarVal->vt & VT_BYREF) ? std::nullopt : std::optional<VARIANT>(*arg.pvarVal);
    case VT_BSTR:
      v.bstrVal = *arg.pbstrVal;
      return v;
    case VT_I4:
      v.lVal = *arg.plVal;
      return v;
    case VT_I2:
      v.iVal = *arg.piVal;
      return v;
    case VT_INT:
      v.intVal = *arg.pintVal;
      return v;
    default:
      return std::nullopt;
  }
}

// A double of the variant, when it holds a floating-point number: the form
// a page's script passes a number that is not a small integer in.
std::optional<double> DoubleOf(const VARIANT& v) {
  if (v.vt == VT_R8) return v.dblVal;
  if (v.vt == VT_R4) return v.fltVal;
  return std::nullopt;
}

// Text as the NPAPI shell reads it: a number as the text the script would
// print for it; a boolean, null or object as absent text.
HRESULT TextOf(const VARIANT& v, Value* out) {
  if (v.vt == VT_BSTR) {
    *out = Value::Text(Utf8FromBstr(v.bstrVal));
  } else if (v.vt == VT_EMPTY) {
    *out = Value::Text("");
  } else if (const std::optional<int64_t> n = IntegerOf(v)) {
    *out = Value::Text(std::to_string(*n));
  } else if (v.vt == VT_UI8) {
    *out = Value::Text(std::to_string(v.ullVal));
  } else if (const std::optional<double> d = DoubleOf(v)) {
    *out = Value::Text(surface::ScriptNumberText(*d));
  } else if (v.vt == VT_BOOL || v.vt == VT_NULL || v.vt == VT_DISPATCH || v.vt == VT_UNKNOWN) {
    *out = Value::Void();
  } else {
    return DISP_E_TYPEMISMATCH;
  }
  return S_OK;
}

HRESULT NumberOf(const VARIANT& v, Value* out) {
  int64_t n = 0;
  if (v.vt == VT_EMPTY) {
    n = 0;
  } else if (v.vt == VT_BSTR) {
    std::string text = Utf8FromBstr(v.bstrVal);
    const size_t first = text.find_first_not_of(' ');
    const size_t last = text.find_last_not_of(' ');
    if (first == std::string::npos) return DISP_E_TYPEMISMATCH;
    text = text.substr(first, last - first + 1);
    const char* begin = text.data() + (text[0] == '+' ? 1 : 0);
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(begin, end, n);
    if (ec == std::errc::result_out_of_range) return DISP_E_OVERFLOW;
    if (ec != std::errc() || ptr != end) return DISP_E_TYPEMISMATCH;
  } else if (const std::optional<int64_t> i = IntegerOf(v)) {
    n = *i;
  } else if (const std::optional<double> d = DoubleOf(v)) {
    // An integral number the script passed as a double, as the NPAPI shell takes it.
    if (std::trunc(*d) != *d) return DISP_E_TYPEMISMATCH;
    if (*d < INT32_MIN || *d > INT32_MAX) return DISP_E_OVERFLOW;
    n = static_cast<int64_t>(*d);
  } else {
    return DISP_E_TYPEMISMATCH;
  }
  if (n < INT32_MIN || n > INT32_MAX) return DISP_E_OVERFLOW;
  *out = Value::Int(static_cast<int32_t>(n));
  return S_OK;
}

}  // namespace

HRESULT ArgumentValue(const VARIANT& arg, ValueType wanted, Value* out) {
  const std::optional<VARIANT> v = Followed(arg);
  if (!v) return DISP_E_TYPEMISMATCH;
  return wanted == ValueType::kInt32 ? NumberOf(*v, out) : TextOf(*v, out);
}

HRESULT StoreResult(const Value& value, VARIANT* result) {
  VariantInit(result);
  switch (value.type) {
    case ValueType::kInt32:
      result->vt = VT_I4;
      result->lVal = value.number;
      return S_OK;
    case ValueType::kText:
      result->bstrVal = BstrFromUtf8(value.text);
      if (result->bstrVal == nullptr) return E_OUTOFMEMORY;
      result->vt = VT_BSTR;
      return S_OK;
    case ValueType::kVoid:
      return S_OK;
  }
  return S_OK;
}

}  // namespace qvl::activex
