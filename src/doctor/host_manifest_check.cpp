/*
 * Reads a manifest file as JSON and compares it with the manifest the card host would write for
 * the same browser family. The name and type must match, the host program's path is judged by the
 * caller's check, and each origin or extension the host's manifest allows must also be allowed in
 * the file. Each mismatch becomes one phrase that follows "the manifest".
 */
#include "doctor/host_manifest_check.h"

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>

#include "base/utf8_path.h"

namespace qvl::doctor {
namespace {

using Json = nlohmann::json;

// The top object of the text, or null when it is no JSON object.
Json ObjectOf(std::istream& text) {
  // Parsed without exceptions: broken JSON yields a discarded value, which is no object, so the
  // caller gets null.
  Json json = Json::parse(text, nullptr, false);
  return json.is_object() ? json : Json();
}

std::string Member(const Json& object, const char* name) {
  const auto it = object.find(name);
  return it != object.end() && it->is_string() ? it->get<std::string>() : "";
}

std::vector<std::string> Strings(const Json& object, const char* name) {
  std::vector<std::string> strings;
  const auto it = object.find(name);
  if (it == object.end() || !it->is_array()) return strings;
  for (const Json& element : *it) {
    if (element.is_string()) strings.push_back(element.get<std::string>());
  }
  return strings;
}

}  // namespace

std::vector<std::string> ManifestProblems(const std::string& file, browser::BrowserFamily family,
                                          const HostProgramCheck& host_problem) {
  std::ifstream text(PathFromUtf8(file), std::ios::binary);
  const Json object = text ? ObjectOf(text) : Json();
  if (!object.is_object()) return {"is no valid JSON object"};
  // Built with an empty path, because the path is judged by host_problem rather than compared.
  const Json wanted = Json::parse(browser::HostManifest(family, ""));

  std::vector<std::string> problems;
  for (const char* field : {"name", "type"}) {
    if (Member(object, field) != Member(wanted, field)) {
      problems.push_back(std::string("has no \"") + field + "\": \"" + Member(wanted, field) +
                         "\"");
    }
  }
  if (std::string problem = host_problem(Member(object, "path")); !problem.empty()) {
    problems.push_back(problem);
  }
  for (const char* list : {"allowed_origins", "allowed_extensions"}) {
    const std::vector<std::string> allowed = Strings(object, list);
    // Entries the file allows beyond the host's own are not reported, and a list missing or not an
    // array on either side counts as empty.
    for (const std::string& ours : Strings(wanted, list)) {
      if (std::find(allowed.begin(), allowed.end(), ours) == allowed.end()) {
        problems.push_back(std::string("does not allow our extension (") + ours + ") in " + list);
      }
    }
  }
  return problems;
}

}  // namespace qvl::doctor
