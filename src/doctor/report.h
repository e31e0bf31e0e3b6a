// The doctor's findings for a person (plain text) and for a program (JSON).
#pragma once

#include <string>
#include <vector>

#include "doctor/check_result.h"

namespace qvl::doctor {

// One finding a paragraph: "[FAIL] topic: diagnosis", the advice indented
// below it; a closing line sums up.
std::string RenderText(const std::vector<CheckResult>& results);

// {"healthy": bool, "checks": [{"topic", "status", "diagnosis", "advice"?}]}
// with status "ok", "warn" or "fail"; advice only where there is some.
std::string RenderJson(const std::vector<CheckResult>& results);

}  // namespace qvl::doctor
