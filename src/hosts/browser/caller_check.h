// Who started the host: the browser passes its caller's identity in the
// arguments (Chromium: "chrome-extension://<id>/"; Firefox: the manifest's
// path, then the add-on id). Only our extension may use the host.
#pragma once

#include <span>
#include <string_view>

namespace qvl::browser {

// The Chromium extension's id, fixed by the public key in its manifest
// (web/extension/public-key.b64), and the Firefox add-on's id.
inline constexpr std::string_view kChromiumExtensionId = "kamdiabbhokenfjfgglbhgeieibigbcj";
inline constexpr std::string_view kFirefoxAddonId = "quorvel-atm@quorvel.example";

// True when the arguments (argv without the program name) name our
// extension as the caller.
bool IsOurCaller(std::span<const std::string_view> args);

}  // namespace qvl::browser
