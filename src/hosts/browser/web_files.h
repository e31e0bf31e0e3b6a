// What a deployment installs besides the host: the browser extension for
// Chromium and Firefox (its pages from the settings' bank domain), the page
// library with its TypeScript declarations (the members from the member
// table), and the host manifest each browser looks for.
#pragma once

#include <string>
#include <string_view>

namespace qvl::browser {

// The name under which browsers find the host.
inline constexpr std::string_view kHostName = "quorvel.atm";

enum class BrowserFamily { kChromium, kChrome, kEdge, kFirefox };

// "chromium", "chrome", "edge" or "firefox"; false for anything else.
bool ParseBrowser(std::string_view name, BrowserFamily* browser);
// The browser's name as ParseBrowser takes it.
std::string_view BrowserName(BrowserFamily browser);

// The browsers the host registers with on Windows, and the registry key
// (under HKCU for one user, HKLM for the machine) whose default value names
// the host's manifest for each: "Software\...\NativeMessagingHosts\" and
// the host's name.
inline constexpr BrowserFamily kWindowsBrowsers[] = {BrowserFamily::kChrome, BrowserFamily::kEdge,
                                                     BrowserFamily::kFirefox};
std::string WindowsHostKey(BrowserFamily browser);

// The page library (window.QuorvelAtm) and its declarations.
std::string PageLibrary();
std::string PageDeclarations();

// The extensions' manifests for pages of bank_domain and its subdomains.
std::string ChromiumExtensionManifest(std::string_view bank_domain);
std::string FirefoxExtensionManifest(std::string_view bank_domain);

// The host manifest for a browser, naming the host program at host_path.
std::string HostManifest(BrowserFamily browser, std::string_view host_path);

// Writes DIR/chromium/, DIR/firefox/ (the unpacked extensions) and
// DIR/quorvel-atm.js with DIR/quorvel-atm.d.ts. False with a reason.
bool WriteExtension(const std::string& dir, std::string_view bank_domain, std::string* error);
// Writes DIR/<host name>.json for the browser. False with a reason.
bool WriteHostManifest(const std::string& dir, BrowserFamily browser, std::string_view host_path,
                       std::string* error);

}  // namespace qvl::browser
