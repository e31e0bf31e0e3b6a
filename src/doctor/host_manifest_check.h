// A host manifest as a browser finds it, measured against the one the card
// host writes for that browser: on Linux in the browser's folders, on
// Windows where the browser's registry key points.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "hosts/browser/web_files.h"

namespace qvl::doctor {

// What is wrong with the host program a manifest names (its "path" as
// written there: absolute, or on Windows also relative to the manifest's
// folder), in words that follow "the manifest ..."; empty when nothing is.
using HostProgramCheck = std::function<std::string(const std::string& host)>;

// What is wrong with the manifest in file (a UTF-8 path); empty when
// nothing is.
std::vector<std::string> ManifestProblems(const std::string& file, browser::BrowserFamily family,
                                          const HostProgramCheck& host_problem);

}  // namespace qvl::doctor
