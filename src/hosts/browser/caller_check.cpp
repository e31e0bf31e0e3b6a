#include "hosts/browser/caller_check.h"

#include <string>

namespace qvl::browser {

bool IsOurCaller(std::span<const std::string_view> args) {
  const std::string chromium_origin =
      "chrome-extension://" + std::string(kChromiumExtensionId) + "/";
  if (!args.empty() && args[0] == chromium_origin) return true;
  // Firefox: the manifest path first, the add-on id second.
  return args.size() >= 2 && args[1] == kFirefoxAddonId;
}

}  // namespace qvl::browser
