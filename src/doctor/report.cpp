#include "doctor/report.h"

#include <glib.h>
#include <json-glib/json-glib.h>

#include <algorithm>

namespace qvl::doctor {
namespace {

long Count(const std::vector<CheckResult>& results, Status status) {
  return std::count_if(results.begin(), results.end(),
                       [status](const CheckResult& r) { return r.status == status; });
}

std::string Plural(long count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

std::string RenderText(const std::vector<CheckResult>& results) {
  std::string text;
  for (const CheckResult& result : results) {
    text +=
        std::string(StatusTag(result.status)) + " " + result.topic + ": " + result.diagnosis + "\n";
    if (!result.advice.empty()) text += "       What to do: " + result.advice + "\n";
  }
  const long failures = Count(results, Status::kFail);
  const long warnings = Count(results, Status::kWarn);
  text += "\n";
  text += failures == 0 ? "Healthy: the card can be used" : "Not healthy";
  text += " (" + Plural(failures, "problem", "problems") + ", " +
          Plural(warnings, "warning", "warnings") + ").\n";
  return text;
}

std::string RenderJson(const std::vector<CheckResult>& results) {
  JsonBuilder* builder = json_builder_new();
  json_builder_begin_object(builder);
  json_builder_set_member_name(builder, "healthy");
  json_builder_add_boolean_value(builder, ExitStatus(results) == 0);
  json_builder_set_member_name(builder, "checks");
  json_builder_begin_array(builder);
  for (const CheckResult& result : results) {
    json_builder_begin_object(builder);
    const std::string status(StatusName(result.status));
    const std::pair<const char*, const std::string*> fields[] = {{"topic", &result.topic},
                                                                 {"status", &status},
                                                                 {"diagnosis", &result.diagnosis},
                                                                 {"advice", &result.advice}};
    for (const auto& [name, value] : fields) {
      if (value->empty()) continue;
      json_builder_set_member_name(builder, name);
      json_builder_add_string_value(builder, value->c_str());
    }
    json_builder_end_object(builder);
  }
  json_builder_end_array(builder);
  json_builder_end_object(builder);

  JsonGenerator* generator = json_generator_new();
  JsonNode* root = json_builder_get_root(builder);
  json_generator_set_root(generator, root);
  json_generator_set_pretty(generator, TRUE);
  gchar* data = json_generator_to_data(generator, nullptr);
  std::string json = std::string(data) + "\n";
  g_free(data);
  json_node_unref(root);
  g_object_unref(generator);
  g_object_unref(builder);
  return json;
}

}  // namespace qvl::doctor
