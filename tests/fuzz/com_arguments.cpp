// Script calls through the COM layer, as an automation caller makes them:
// variants of every type the layer knows (empty, null, the integer and
// real types, booleans, BSTRs of any UTF-16 units, null interfaces, error
// codes, and the by-reference forms) go to the argument conversion for
// every wanted type, then through IDispatch::Invoke on the control in a
// container, with any member, flags and argument count. The card answers
// from the rest of the input.
#include <glib.h>
#include <stdlib.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "container.h"
#include "fuzz_check.h"
#include "host_stand.h"
#include "hosts/activex/com/registry_store.h"
#include "hosts/activex/module_exports.h"
#include "hosts/activex/registration.h"
#include "hosts/activex/variant_args.h"
#include "script_values.h"

namespace {

using namespace qvl::com;
using qvl::fuzz::FuzzBytes;

constexpr int kMostCalls = 6;

// A container on a registry store of its own, with the control linked in
// and registered.
struct ComStand {
  ComStand() {
    char* made = g_dir_make_tmp("qvl-fuzz-com-XXXXXX", nullptr);
    folder = made;
    g_free(made);
    const std::string registry = folder + "/registry.ini";
    setenv(kRegistryEnv, registry.c_str(), 1);
    container = std::make_unique<qvl::activex_container::Container>(registry);
    container->UseLinkedModule(
        qvl::activex::ModulePath(),
        {&DllGetClassObject, &DllCanUnloadNow, &DllRegisterServer, &DllUnregisterServer});
    registered = container->RegisterModule(qvl::activex::ModulePath()) == S_OK;
  }
  ~ComStand() { std::filesystem::remove_all(folder); }

  std::string folder;
  std::unique_ptr<qvl::activex_container::Container> container;
  bool registered = false;
};

// What by-reference variants point at: it lives as long as the call.
struct Referents {
  std::array<LONGLONG, 8> numbers{};
  std::array<BSTR, 8> texts{};
  std::array<VARIANT, 8> variants{};
  size_t used = 0;

  Referents() {
    for (VARIANT& v : variants) VariantInit(&v);
  }
  ~Referents() {
    for (BSTR text : texts) SysFreeString(text);
    for (VARIANT& v : variants) VariantClear(&v);
  }
  Referents(const Referents&) = delete;
  Referents& operator=(const Referents&) = delete;
};

BSTR NextBstr(FuzzBytes& input) {
  const std::string bytes = input.Text();
  std::vector<OLECHAR> units(bytes.size() / 2);
  if (!units.empty()) std::memcpy(units.data(), bytes.data(), units.size() * sizeof(OLECHAR));
  return SysAllocStringLen(units.data(), static_cast<UINT>(units.size()));
}

// A variant the caller owns (VariantClear frees it); by-reference forms
// point into referents.
void NextVariant(FuzzBytes& input, Referents& referents, VARIANT* v, bool allow_byref = true) {
  VariantInit(v);
  const uint8_t choice = input.Byte();
  const uint64_t bits = static_cast<uint64_t>(input.U32()) << 32 | input.U32();
  constexpr VARTYPE kPlain[] = {VT_EMPTY, VT_NULL, VT_I1,   VT_UI1,   VT_I2,       VT_UI2,
                                VT_I4,    VT_UI4,  VT_I8,   VT_UI8,   VT_INT,      VT_UINT,
                                VT_R4,    VT_R8,   VT_BOOL, VT_ERROR, VT_DISPATCH, VT_UNKNOWN};
  constexpr size_t kPlainCount = std::size(kPlain);
  const size_t slot = referents.used < referents.numbers.size() ? referents.used : 0;
  switch (choice % (kPlainCount + 3)) {
    case kPlainCount:  // a text
      v->vt = VT_BSTR;
      v->bstrVal = NextBstr(input);
      return;
    case kPlainCount + 1:  // a number or a text by reference
      if (!allow_byref) return;
      ++referents.used;
      if ((choice & 0x80) != 0) {
        SysFreeString(referents.texts[slot]);
        referents.texts[slot] = NextBstr(input);
        v->vt = VT_BSTR | VT_BYREF;
        v->pbstrVal = &referents.texts[slot];
      } else {
        referents.numbers[slot] = static_cast<LONGLONG>(bits);
        constexpr VARTYPE kNumbers[] = {VT_I1,  VT_UI1, VT_I2, VT_UI2,  VT_I4,  VT_UI4, VT_I8,
                                        VT_UI8, VT_R4,  VT_R8, VT_BOOL, VT_INT, VT_UINT};
        v->vt = static_cast<VARTYPE>(kNumbers[(choice >> 2) % std::size(kNumbers)] | VT_BYREF);
        v->byref = &referents.numbers[slot];
      }
      return;
    case kPlainCount + 2: {  // a variant by reference
      if (!allow_byref) return;
      ++referents.used;
      VariantClear(&referents.variants[slot]);
      NextVariant(input, referents, &referents.variants[slot], false);
      v->vt = VT_VARIANT | VT_BYREF;
      v->pvarVal = &referents.variants[slot];
      return;
    }
    default:
      v->vt = kPlain[choice % kPlainCount];
      // Interfaces are null: a caller's object is not the fuzzer's to make.
      if (v->vt != VT_DISPATCH && v->vt != VT_UNKNOWN) v->ullVal = bits;
      return;
  }
}

void ConvertEveryWay(const VARIANT& v) {
  using qvl::surface::ValueType;
  for (ValueType wanted : {ValueType::kVoid, ValueType::kInt32, ValueType::kText}) {
    qvl::surface::Value out;
    qvl::activex::ArgumentValue(v, wanted, &out);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qvl::fuzz;
  static ComStand com;
  QVL_FUZZ_REQUIRE(com.registered, "the control does not register");

  FuzzStand& stand = ProcessStand();
  stand.Start(data, size);
  FuzzBytes& input = stand.input;
  std::string error;
  auto control = com.container->Create("QuorvelATM.QuorvelATM", PageUrl(input.Byte()), &error);
  QVL_FUZZ_REQUIRE(control != nullptr, "the control cannot be created");

  for (int i = 0; i < kMostCalls && !input.empty(); ++i) {
    const ScriptCall call = NextCall(input);
    stand.ScriptUser(input.Byte());
    Referents referents;
    std::vector<VARIANT> args(call.arg_count);
    for (VARIANT& arg : args) {
      NextVariant(input, referents, &arg);
      ConvertEveryWay(arg);
    }
    // Flags as a caller may combine them, not only the one the member has.
    constexpr WORD kFlags[] = {DISPATCH_METHOD, DISPATCH_PROPERTYGET, DISPATCH_PROPERTYPUT,
                               DISPATCH_METHOD | DISPATCH_PROPERTYGET, DISPATCH_PROPERTYPUTREF};
    const WORD flags = kFlags[(static_cast<size_t>(call.access) + input.Byte()) % 5];
    DISPID put = DISPID_PROPERTYPUT;
    DISPPARAMS params{args.data(), nullptr, static_cast<UINT>(args.size()), 0};
    if ((flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0 && input.Bool()) {
      params.rgdispidNamedArgs = &put;
      params.cNamedArgs = args.empty() ? 0 : 1;
    }
    VARIANT result;
    VariantInit(&result);
    EXCEPINFO exception{};
    UINT arg_error = 0;
    control->dispatch()->Invoke(call.member->dispid, IID_NULL, 0x409, flags, &params, &result,
                                &exception, &arg_error);
    VariantClear(&result);
    SysFreeString(exception.bstrSource);
    SysFreeString(exception.bstrDescription);
    SysFreeString(exception.bstrHelpFile);
    for (VARIANT& arg : args) VariantClear(&arg);
  }
  control.reset();
  return 0;
}
