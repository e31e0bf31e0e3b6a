#include "engine/card_trace.h"

#include <algorithm>

#include "engine/card_link.h"

namespace qvl {
namespace {

constexpr uint8_t kInsSelect = 0xA4;

// SELECT names files and applications, nothing else; a secret command is
// never shown, whatever its instruction says.
bool MayShowData(const Apdu& command) {
  return !command.secret() && command.bytes()[1] == kInsSelect;
}

}  // namespace

TracedExchange TraceOf(const Apdu& command, const CardExchange& exchange) {
  TracedExchange traced;
  traced.rc = exchange.rc;
  std::copy_n(command.bytes().begin(), traced.header.size(), traced.header.begin());
  const auto data = command.data();
  traced.data_length = data.size();
  if (!data.empty() && MayShowData(command)) traced.shown_data.emplace(data.begin(), data.end());
  if (exchange.answered()) {
    traced.response_length = exchange.length;
    traced.status = exchange.status;
  }
  return traced;
}

}  // namespace qvl
