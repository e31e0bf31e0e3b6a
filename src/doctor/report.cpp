/*
 * Renders the results as plain text for the customer or as JSON for tools. Both carry the same
 * verdict: healthy exactly when no result failed, whatever the number of warnings.
 */
#include "doctor/report.h"

#include <algorithm>
#include <cstddef>
#include <nlohmann/json.hpp>

namespace qvl::doctor {
namespace {

ptrdiff_t Count(const std::vector<CheckResult>& results, Status status) {
  return std::count_if(results.begin(), results.end(),
                       [status](const CheckResult& r) { return r.status == status; });
}

std::string Plural(ptrdiff_t count, const char* one, const char* many) {
  // Example: 1 gives "1 problem", and 0 gives "0 problems".
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// A JSON string; text that is no valid UTF-8 is shown with replacement
// characters rather than dropped.
std::string Quoted(const std::string& text) {
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::string RenderText(const std::vector<CheckResult>& results) {
  std::string text;
  for (const CheckResult& result : results) {
    text +=
        std::string(StatusTag(result.status)) + " " + result.topic + ": " + result.diagnosis + "\n";
    // Seven spaces line the advice up under the topic, past the six-character tag and its space.
    if (!result.advice.empty()) text += "       What to do: " + result.advice + "\n";
  }
  const ptrdiff_t failures = Count(results, Status::kFail);
  const ptrdiff_t warnings = Count(results, Status::kWarn);
  text += "\n";
  // Example: two failures and one warning end the report with "Not healthy (2 problems, 1
  // warning).".
  text += failures == 0 ? "Healthy: the card can be used" : "Not healthy";
  text += " (" + Plural(failures, "problem", "problems") + ", " +
          Plural(warnings, "warning", "warnings") + ").\n";
  return text;
}

std::string RenderJson(const std::vector<CheckResult>& results) {
  // Laid out as the tools that read the report know it: members one a
  // line, indented by two, "name" : value.
  std::string json = "{\n  \"healthy\" : ";
  // Uses the same rule as the exit status, so the JSON and the exit code agree.
  json += ExitStatus(results) == 0 ? "true" : "false";
  json += ",\n  \"checks\" : [\n";
  for (size_t i = 0; i < results.size(); ++i) {
    const CheckResult& result = results[i];
    const std::string status(StatusName(result.status));
    const std::pair<const char*, const std::string*> fields[] = {{"topic", &result.topic},
                                                                 {"status", &status},
                                                                 {"diagnosis", &result.diagnosis},
                                                                 {"advice", &result.advice}};
    std::vector<std::string> members;
    for (const auto& [name, value] : fields) {
      // Empty fields are left out, so an ok result, whose advice is empty, has no advice member.
      if (value->empty()) continue;
      members.push_back("      " + Quoted(name) + " : " + Quoted(*value));
    }
    json += "    {\n" + Joined(members, ",\n") + "\n    }";
    // No comma after the last check.
    json += i + 1 < results.size() ? ",\n" : "\n";
  }
  json += "  ]\n}\n";
  return json;
}

}  // namespace qvl::doctor
