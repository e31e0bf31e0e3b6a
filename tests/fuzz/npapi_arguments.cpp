// Script calls through the NPAPI shell's scriptable object, as a page
// makes them, in a test browser that loads this program as the plug-in:
// any member, called, read or written, with arguments of every NPVariant
// type (void, null, bool, int32, double, strings of any bytes). The card
// answers from the rest of the input. The browser checks the plug-in's
// side of the contract, and a breach fails the run.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "host_stand.h"
#include "npapi_host.h"
#include "script_values.h"

namespace {

using qvl::npapi_host::ScriptValue;

constexpr int kMostCalls = 8;

ScriptValue NextValue(qvl::fuzz::FuzzBytes& input) {
  switch (input.Below(6)) {
    case 0:
      return ScriptValue::Void();
    case 1:
      return ScriptValue::Null();
    case 2:
      return ScriptValue::Bool(input.Bool());
    case 3:
      return ScriptValue::Int(static_cast<int32_t>(input.U32()));
    case 4: {
      const uint64_t bits = static_cast<uint64_t>(input.U32()) << 32 | input.U32();
      double real = 0;
      std::memcpy(&real, &bits, sizeof(real));
      return ScriptValue::Double(real);
    }
    default:
      return ScriptValue::String(input.Text());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qvl::fuzz;
  // The plug-in is this program: its entry points are exported.
  static qvl::npapi_host::Browser browser("");
  QVL_FUZZ_REQUIRE(browser.loaded(), "the plug-in does not load");

  FuzzStand& stand = ProcessStand();
  stand.Start(data, size);
  FuzzBytes& input = stand.input;
  qvl::npapi_host::Page& page = browser.Open(std::string(PageUrl(input.Byte())));
  for (int i = 0; i < kMostCalls && !input.empty(); ++i) {
    const ScriptCall call = NextCall(input);
    stand.ScriptUser(input.Byte());
    std::vector<ScriptValue> args;
    for (uint8_t a = 0; a < call.arg_count; ++a) args.push_back(NextValue(input));
    switch (call.access) {
      case Access::kCall:
        page.Call(call.member->name, args);
        break;
      case Access::kGet:
        page.Get(call.member->name);
        break;
      case Access::kSet:
        page.Set(call.member->name, args.empty() ? ScriptValue::Void() : args.front());
        break;
    }
  }
  browser.Close(page);
  QVL_FUZZ_REQUIRE(browser.violations().empty(), "the plug-in broke the browser contract");
  return 0;
}
