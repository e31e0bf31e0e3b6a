// The conversions of a script's arguments and the member's results, one
// source on both platforms: on Linux over our COM stand-in, under Wine over
// the system's VARIANTs and BSTRs (oleaut32).
#include "hosts/activex/variant_args.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace qvl::activex {
namespace {

using namespace com;
using surface::Value;
using surface::ValueType;

// A variant as a page's script engine passes it; the BSTR it may hold is
// freed with it.
struct Arg {
  VARIANT v;
  // VariantInit empties the variant before fill runs, so a fill that writes nothing leaves
  // VT_EMPTY, which the "nothing" cases rely on.
  explicit Arg(const std::function<void(VARIANT&)>& fill) {
    VariantInit(&v);
    fill(v);
  }
  // VariantClear frees any BSTR the fill allocated; copying is deleted so that the string is freed
  // exactly once.
  ~Arg() { VariantClear(&v); }
  Arg(const Arg&) = delete;
  Arg& operator=(const Arg&) = delete;
};

void I4(VARIANT& v, LONG n) {
  v.vt = VT_I4;
  v.lVal = n;
}
void R8(VARIANT& v, double d) {
  v.vt = VT_R8;
  v.dblVal = d;
}
void Text(VARIANT& v, const char* text) {
  v.vt = VT_BSTR;
  v.bstrVal = BstrFromUtf8(text);
}

struct Case {
  const char* what;
  std::function<void(VARIANT&)> fill;
  ValueType wanted;
  HRESULT hr;
  Value value;  // when hr is S_OK
};

TEST(VariantArgs, ConvertsWhatAScriptPasses) {
  // Static so the pointer stored in the by-reference variant stays valid; the conversion must read
  // through it and get 77.
  static LONG by_ref_number = 77;
  // For numbers, integral doubles convert, fractions are a type mismatch, and values past
  // 2147483647 overflow. Text is trimmed and may carry a sign. Booleans and null are refused as
  // numbers but give Void as text, and an empty variant gives 0 or empty text.
  const Case cases[] = {
      {"integer for a number", [](VARIANT& v) { I4(v, -42); }, ValueType::kInt32, S_OK,
       Value::Int(-42)},
      {"integral double", [](VARIANT& v) { R8(v, 3.0); }, ValueType::kInt32, S_OK, Value::Int(3)},
      {"fractional double",
       [](VARIANT& v) { R8(v, 2.5); },
       ValueType::kInt32,
       DISP_E_TYPEMISMATCH,
       {}},
      {"double past 32 bits",
       [](VARIANT& v) { R8(v, 3e10); },
       ValueType::kInt32,
       DISP_E_OVERFLOW,
       {}},
      {"numeric text with blanks and sign", [](VARIANT& v) { Text(v, " +12 "); }, ValueType::kInt32,
       S_OK, Value::Int(12)},
      {"text that is no number",
       [](VARIANT& v) { Text(v, "12a"); },
       ValueType::kInt32,
       DISP_E_TYPEMISMATCH,
       {}},
      {"numeric text past 32 bits",
       [](VARIANT& v) { Text(v, "99999999999"); },
       ValueType::kInt32,
       DISP_E_OVERFLOW,
       {}},
      {"boolean for a number",
       [](VARIANT& v) {
         v.vt = VT_BOOL;
         v.boolVal = -1;
       },
       ValueType::kInt32,
       DISP_E_TYPEMISMATCH,
       {}},
      {"null for a number",
       [](VARIANT& v) { v.vt = VT_NULL; },
       ValueType::kInt32,
       DISP_E_TYPEMISMATCH,
       {}},
      {"nothing for a number", [](VARIANT&) {}, ValueType::kInt32, S_OK, Value::Int(0)},
      {"number by reference",
       [](VARIANT& v) {
         v.vt = VT_I4 | VT_BYREF;
         v.plVal = &by_ref_number;
       },
       ValueType::kInt32, S_OK, Value::Int(77)},
      {"text beyond ASCII", [](VARIANT& v) { Text(v, "讀卡機 1"); }, ValueType::kText, S_OK,
       Value::Text("讀卡機 1")},
      {"integer for a text", [](VARIANT& v) { I4(v, -5); }, ValueType::kText, S_OK,
       Value::Text("-5")},
      {"double for a text", [](VARIANT& v) { R8(v, 1.5); }, ValueType::kText, S_OK,
       Value::Text("1.5")},
      {"boolean for a text",
       [](VARIANT& v) {
         v.vt = VT_BOOL;
         v.boolVal = 0;
       },
       ValueType::kText, S_OK, Value::Void()},
      {"null for a text", [](VARIANT& v) { v.vt = VT_NULL; }, ValueType::kText, S_OK,
       Value::Void()},
      {"nothing for a text", [](VARIANT&) {}, ValueType::kText, S_OK, Value::Text("")},
  };
  for (const Case& c : cases) {
    const Arg arg(c.fill);
    // Starting from -999 makes a conversion that reports success without writing the output fail
    // the comparison.
    Value out = Value::Int(-999);
    EXPECT_EQ(ArgumentValue(arg.v, c.wanted, &out), c.hr) << c.what;
    if (c.hr == S_OK) {
      EXPECT_EQ(out, c.value) << c.what;
    }
  }
}

// StoreResult fills the caller's VARIANT: text as a BSTR, integers as VT_I4, and Void as VT_EMPTY.
TEST(VariantArgs, StoresResultsTheCallerCanRead) {
  VARIANT result;
  ASSERT_EQ(StoreResult(Value::Text("卡片 OK"), &result), S_OK);
  ASSERT_EQ(result.vt, VT_BSTR);
  EXPECT_EQ(Utf8FromBstr(result.bstrVal), "卡片 OK");
  // The length counts UTF-16 units: two CJK characters, a space and "OK" make 5, while the UTF-8
  // form is longer.
  EXPECT_EQ(SysStringLen(result.bstrVal), 5u);
  // The BSTR is freed here before the same VARIANT is reused for the next results.
  EXPECT_EQ(VariantClear(&result), S_OK);

  ASSERT_EQ(StoreResult(Value::Int(5004), &result), S_OK);
  EXPECT_EQ(result.vt, VT_I4);
  EXPECT_EQ(result.lVal, 5004);

  ASSERT_EQ(StoreResult(Value::Void(), &result), S_OK);
  EXPECT_EQ(result.vt, VT_EMPTY);
}

}  // namespace
}  // namespace qvl::activex
