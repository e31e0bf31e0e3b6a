// The page check's own address parser against GLib's GUri. Wherever the
// parser takes an address, GUri must read it too and see the same scheme,
// host and port: the parser may refuse more, never read differently.
#include "hosts/surface/page_address.h"

#include <glib.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_check.h"

namespace {

struct UriUnref {
  void operator()(GUri* uri) const { g_uri_unref(uri); }
};

// A browser leaves a '%' that starts no escape as it is; GUri refuses it.
// The parser takes no '%' in the scheme or authority, so escaping these as
// "%25" changes only the parts whose content neither parser reads.
std::string WithStrayPercentsEscaped(std::string_view address) {
  const auto hex = [](char c) { return g_ascii_isxdigit(c) != 0; };
  std::string out;
  for (size_t i = 0; i < address.size(); ++i) {
    out += address[i];
    const bool escape = i + 2 < address.size() && hex(address[i + 1]) && hex(address[i + 2]);
    if (address[i] == '%' && !escape) out += "25";
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string address(reinterpret_cast<const char*>(data), size);
  const std::optional<qvl::surface::PageOrigin> origin = qvl::surface::ParseHttpsOrigin(address);
  if (!origin) return 0;
  // The path, query and fragment stay as written: the parser never reads
  // them, so GUri need not decode them either.
  const std::string escaped = WithStrayPercentsEscaped(address);
  constexpr auto kFlags = static_cast<GUriFlags>(
      G_URI_FLAGS_ENCODED_PATH | G_URI_FLAGS_ENCODED_QUERY | G_URI_FLAGS_ENCODED_FRAGMENT);
  std::unique_ptr<GUri, UriUnref> uri(g_uri_parse(escaped.c_str(), kFlags, nullptr));
  QVL_FUZZ_REQUIRE(uri != nullptr, "GUri refuses an address the parser takes");
  const char* scheme = g_uri_get_scheme(uri.get());
  const char* host = g_uri_get_host(uri.get());
  QVL_FUZZ_REQUIRE(scheme != nullptr && g_ascii_strcasecmp(scheme, "https") == 0,
                   "GUri sees another scheme");
  QVL_FUZZ_REQUIRE(host != nullptr && qvl::surface::EqualsIgnoringCase(host, origin->host),
                   "GUri sees another host");
  QVL_FUZZ_REQUIRE(g_uri_get_port(uri.get()) == origin->port, "GUri sees another port");
  return 0;
}
