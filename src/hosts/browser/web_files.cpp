#include "hosts/browser/web_files.h"

#include <gio/gio.h>
#include <glib.h>
#include <json-glib/json-glib.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/version.h"
#include "engine/bank_domain.h"
#include "hosts/browser/caller_check.h"
#include "hosts/browser/native_framing.h"
#include "hosts/surface/member_table.h"

extern "C" GResource* qvl_web_files_get_resource();

namespace qvl::browser {
namespace {

using surface::Member;
using surface::MemberKind;
using surface::ValueType;

constexpr char kExtensionName[] = "Quorvel ATM card";
constexpr char kDescription[] = "The bank's chip card reader for its internet ATM pages";

// One of the web files built into the program.
std::string WebFile(const char* name) {
  const std::string path = std::string("/qvl/web/") + name;
  GBytes* bytes = g_resource_lookup_data(qvl_web_files_get_resource(), path.c_str(),
                                         G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  if (bytes == nullptr) return {};
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  std::string text(data, size);
  g_bytes_unref(bytes);
  return text;
}

struct BuilderUnref {
  void operator()(JsonBuilder* builder) const { g_object_unref(builder); }
};

class Json {
 public:
  Json() : builder_(json_builder_new()) {}
  JsonBuilder* operator->() const { return builder_.get(); }
  JsonBuilder* get() const { return builder_.get(); }
  void Field(const char* name, const std::string& value) {
    json_builder_set_member_name(get(), name);
    json_builder_add_string_value(get(), value.c_str());
  }
  void Strings(const char* name, std::initializer_list<std::string> values) {
    json_builder_set_member_name(get(), name);
    json_builder_begin_array(get());
    for (const std::string& value : values) json_builder_add_string_value(get(), value.c_str());
    json_builder_end_array(get());
  }
  std::string Text(bool pretty) const {
    JsonGenerator* generator = json_generator_new();
    json_generator_set_pretty(generator, pretty);
    JsonNode* root = json_builder_get_root(get());
    json_generator_set_root(generator, root);
    gchar* data = json_generator_to_data(generator, nullptr);
    std::string text(data);
    g_free(data);
    json_node_unref(root);
    g_object_unref(generator);
    return text + (pretty ? "\n" : "");
  }

 private:
  std::unique_ptr<JsonBuilder, BuilderUnref> builder_;
};

// Opens an extension manifest of the given manifest version with the
// fields that both browsers share.
void BeginManifest(Json& json, int manifest_version, std::string_view bank_domain) {
  json_builder_begin_object(json.get());
  json_builder_set_member_name(json.get(), "manifest_version");
  json_builder_add_int_value(json.get(), manifest_version);
  json.Field("name", kExtensionName);
  json.Field("version", kProductVersion);
  json.Field("description", kDescription);
  json.Strings("permissions", {"nativeMessaging"});
  json_builder_set_member_name(json.get(), "content_scripts");
  json_builder_begin_array(json.get());
  json_builder_begin_object(json.get());
  // The domain and its subdomains, as the page check allows: the pattern
  // with "*." also matches the bare domain. A match pattern cannot name a
  // port, so the host checks the port of every call.
  const std::optional<BankDomain> bank = ParseBankDomain(bank_domain);
  json.Strings("matches", {"https://*." + (bank ? bank->host : std::string(bank_domain)) + "/*"});
  json.Strings("js", {"content.js"});
  json.Field("run_at", "document_start");
  json_builder_set_member_name(json.get(), "all_frames");
  json_builder_add_boolean_value(json.get(), TRUE);
  json_builder_end_object(json.get());
  json_builder_end_array(json.get());
}

// A web file with the value a marker holds the place of ("/*@NAME@*/ x").
std::string Filled(std::string text, std::string_view marker, const std::string& value) {
  const size_t at = text.find(marker);
  if (at != std::string::npos) text.replace(at, marker.size(), value);
  return text;
}

// The background, with the host's limit on what it reads.
std::string Background() {
  return Filled(WebFile("background.js"), "/*@MAX_MESSAGE_BYTES@*/ 65536",
                std::to_string(kMaxIncoming));
}

std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.pop_back();
  }
  return text;
}

bool WriteText(const std::string& path, const std::string& text, std::string* error) {
  GError* failure = nullptr;
  if (!g_file_set_contents_full(path.c_str(), text.data(), static_cast<gssize>(text.size()),
                                G_FILE_SET_CONTENTS_CONSISTENT, 0644, &failure)) {
    if (error != nullptr) *error = path + ": " + failure->message;
    g_error_free(failure);
    return false;
  }
  return true;
}

bool MakeDir(const std::string& dir, std::string* error) {
  if (g_mkdir_with_parents(dir.c_str(), 0755) == 0) return true;
  if (error != nullptr) *error = dir + ": cannot create the folder";
  return false;
}

const char* TsType(ValueType type) {
  return type == ValueType::kInt32 ? "number" : "string";
}

// A name of the member table as a page sees it: a method, or a property
// that may be read, written or both.
struct PageMember {
  const Member* first;
  bool method;
  bool readable;
  bool writable;
};

std::vector<PageMember> PageMembers() {
  std::vector<PageMember> out;
  for (const Member& m : surface::AllMembers()) {
    if (!out.empty() && std::string_view(out.back().first->name) == m.name) {
      out.back().readable |= m.kind == MemberKind::kRead;
      out.back().writable |= m.kind == MemberKind::kWrite;
      continue;
    }
    out.push_back({&m, m.kind == MemberKind::kMethod, m.kind == MemberKind::kRead,
                   m.kind == MemberKind::kWrite});
  }
  return out;
}

}  // namespace

bool ParseBrowser(std::string_view name, BrowserFamily* browser) {
  if (name == "chromium")
    *browser = BrowserFamily::kChromium;
  else if (name == "chrome")
    *browser = BrowserFamily::kChrome;
  else if (name == "firefox")
    *browser = BrowserFamily::kFirefox;
  else
    return false;
  return true;
}

std::string PageLibrary() {
  // name -> [kind, readable, writable]
  Json members;
  json_builder_begin_object(members.get());
  for (const PageMember& m : PageMembers()) {
    json_builder_set_member_name(members.get(), m.first->name);
    json_builder_begin_array(members.get());
    json_builder_add_string_value(members.get(), m.method ? "m" : "p");
    json_builder_add_boolean_value(members.get(), m.readable);
    json_builder_add_boolean_value(members.get(), m.writable);
    json_builder_end_array(members.get());
  }
  json_builder_end_object(members.get());
  return Filled(WebFile("quorvel-atm.js"), "/*@MEMBERS@*/ {}", Trimmed(members.Text(false)));
}

std::string PageDeclarations() {
  std::string out =
      "// The card object of quorvel-atm.js, generated from the member table.\n"
      "export interface QuorvelAtmCard {\n";
  for (const PageMember& m : PageMembers()) {
    const std::string name = m.first->name;
    const char* type = TsType(m.first->type);
    if (m.method) {
      std::string params;
      std::string_view list = m.first->params;
      while (!list.empty()) {
        const size_t comma = list.find(',');
        if (!params.empty()) params += ", ";
        params += std::string(list.substr(0, comma)) + "?: string | number";
        list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
      }
      out += "  " + name + "(" + params + "): Promise<" + type + ">;\n";
    } else if (!m.writable) {
      out += "  readonly " + name + ": " + type + ";\n";
    } else if (!m.readable) {
      out +=
          "  /** Write-only: reads as undefined. */\n  " + name + ": " + type + " | undefined;\n";
    } else {
      out += "  " + name + ": " + type + ";\n";
    }
  }
  out +=
      "}\n\n"
      "export type QuorvelAtmErrorCode =\n"
      "  'extension-missing' | 'host-missing' | 'version-mismatch' | 'session-lost' |\n"
      "  'origin-refused' | 'timeout';\n\n"
      "export declare class QuorvelAtmError extends Error {\n"
      "  readonly code: QuorvelAtmErrorCode;\n"
      "}\n\n"
      "declare global {\n"
      "  interface Window {\n"
      "    QuorvelAtm: {\n"
      "      open(): Promise<QuorvelAtmCard>;\n"
      "      QuorvelAtmError: typeof QuorvelAtmError;\n"
      "    };\n"
      "  }\n"
      "}\n";
  return out;
}

std::string ChromiumExtensionManifest(std::string_view bank_domain) {
  Json json;
  BeginManifest(json, 3, bank_domain);
  // The public key fixes the extension's id, which the host checks.
  json.Field("key", Trimmed(WebFile("public-key.b64")));
  json_builder_set_member_name(json.get(), "background");
  json_builder_begin_object(json.get());
  json.Field("service_worker", "background.js");
  json_builder_end_object(json.get());
  json_builder_end_object(json.get());
  return json.Text(true);
}

std::string FirefoxExtensionManifest(std::string_view bank_domain) {
  Json json;
  BeginManifest(json, 2, bank_domain);
  json_builder_set_member_name(json.get(), "background");
  json_builder_begin_object(json.get());
  json.Strings("scripts", {"background.js"});
  json_builder_end_object(json.get());
  json_builder_set_member_name(json.get(), "browser_specific_settings");
  json_builder_begin_object(json.get());
  json_builder_set_member_name(json.get(), "gecko");
  json_builder_begin_object(json.get());
  json.Field("id", std::string(kFirefoxAddonId));
  json.Field("strict_min_version", "102.0");
  json_builder_end_object(json.get());
  json_builder_end_object(json.get());
  json_builder_end_object(json.get());
  return json.Text(true);
}

std::string HostManifest(BrowserFamily browser, std::string_view host_path) {
  Json json;
  json_builder_begin_object(json.get());
  json.Field("name", std::string(kHostName));
  json.Field("description", kDescription);
  json.Field("path", std::string(host_path));
  json.Field("type", "stdio");
  if (browser == BrowserFamily::kFirefox) {
    json.Strings("allowed_extensions", {std::string(kFirefoxAddonId)});
  } else {
    json.Strings("allowed_origins",
                 {"chrome-extension://" + std::string(kChromiumExtensionId) + "/"});
  }
  json_builder_end_object(json.get());
  return json.Text(true);
}

bool WriteExtension(const std::string& dir, std::string_view bank_domain, std::string* error) {
  if (!ParseBankDomain(bank_domain)) {
    if (error != nullptr)
      *error = "the settings name no valid BankDomain: the extension would match no page";
    return false;
  }
  struct Target {
    const char* folder;
    std::string manifest;
  };
  const Target targets[] = {{"chromium", ChromiumExtensionManifest(bank_domain)},
                            {"firefox", FirefoxExtensionManifest(bank_domain)}};
  for (const Target& target : targets) {
    const std::string folder = dir + "/" + target.folder;
    if (!MakeDir(folder, error) || !WriteText(folder + "/manifest.json", target.manifest, error) ||
        !WriteText(folder + "/background.js", Background(), error) ||
        !WriteText(folder + "/content.js", WebFile("content.js"), error)) {
      return false;
    }
  }
  return WriteText(dir + "/quorvel-atm.js", PageLibrary(), error) &&
         WriteText(dir + "/quorvel-atm.d.ts", PageDeclarations(), error);
}

bool WriteHostManifest(const std::string& dir, BrowserFamily browser, std::string_view host_path,
                       std::string* error) {
  return MakeDir(dir, error) && WriteText(dir + "/" + std::string(kHostName) + ".json",
                                          HostManifest(browser, host_path), error);
}

}  // namespace qvl::browser
