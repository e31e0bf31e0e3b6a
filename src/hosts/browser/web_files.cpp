/*
 * Builds the files a browser install needs from web files built into the program and from the
 * member table: the extension's manifests (manifest version 3 for Chromium browsers, 2 for
 * Firefox), its background and content scripts, the page library with its TypeScript declarations,
 * and each browser's native host manifest. Scripts are made by swapping one marker in an embedded
 * file for a value; JSON is built with nlohmann's ordered_json so fields stay in the written
 * order. Each file goes to a ".new" file first and is then renamed over the old one.
 * WriteExtension checks the bank domain before writing and stops at the first failure.
 */
#include "hosts/browser/web_files.h"

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "base/utf8_path.h"
#include "base/version.h"
#include "engine/bank_domain.h"
#include "hosts/browser/caller_check.h"
#include "hosts/browser/native_framing.h"
#include "hosts/surface/member_table.h"

namespace qvl::browser {

// The web files built into the program (generated from web/).
std::string_view EmbeddedWebFile(std::string_view alias);

namespace {

using surface::Member;
using surface::MemberKind;
using surface::ValueType;

constexpr char kExtensionName[] = "Quorvel ATM card";
constexpr char kDescription[] = "The bank's chip card reader for its internet ATM pages";

// One of the web files built into the program.
std::string WebFile(const char* name) {
  // Copies the embedded view into a string of its own, which Filled may then edit.
  return std::string(EmbeddedWebFile(name));
}

// The manifests keep their fields in the order written.
using Json = nlohmann::ordered_json;

std::string Text(const Json& json, bool pretty) {
  // Pretty output is indented by two spaces and ends in a newline; otherwise it is one compact
  // line.
  return pretty ? json.dump(2) + "\n" : json.dump();
}

// An extension manifest of the given manifest version with the fields that
// both browsers share.
Json Manifest(int manifest_version, std::string_view bank_domain) {
  // The domain and its subdomains, as the page check allows: the pattern
  // with "*." also matches the bare domain. A match pattern cannot name a
  // port, so the host checks the port of every call.
  const std::optional<BankDomain> bank = ParseBankDomain(bank_domain);
  // When the domain does not parse, the text is used as given; WriteExtension refuses that case
  // before it builds any manifest.
  const std::string host = bank ? bank->host : std::string(bank_domain);
  return {{"manifest_version", manifest_version},
          {"name", kExtensionName},
          {"version", kProductVersion},
          {"description", kDescription},
          {"permissions", {"nativeMessaging"}},
          {"content_scripts",
           {{{"matches", {"https://*." + host + "/*"}},
             {"js", {"content.js"}},
             {"run_at", "document_start"},
             {"all_frames", true}}}}};
}

// A web file with the value a marker holds the place of ("/*@NAME@*/ x").
std::string Filled(std::string text, std::string_view marker, const std::string& value) {
  // Only the first occurrence is replaced, marker and the default after it together; with no
  // marker the text comes back unchanged.
  const size_t at = text.find(marker);
  if (at != std::string::npos) text.replace(at, marker.size(), value);
  return text;
}

// The background, with the host's limit on what it reads.
std::string Background() {
  // The marker carries 65536, the same number kMaxIncoming gives as 64 * 1024, so the file as
  // embedded and the filled one agree.
  return Filled(WebFile("background.js"), "/*@MAX_MESSAGE_BYTES@*/ 65536",
                std::to_string(kMaxIncoming));
}

std::string Trimmed(std::string text) {
  // Strips trailing newlines, carriage returns and spaces, so that a key read from a file gets no
  // line end in the manifest.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.pop_back();
  }
  return text;
}

// Written whole or not at all: a new file beside it, then renamed over it.
bool WriteText(const std::string& path_text, const std::string& text, std::string* error) {
  const std::filesystem::path path = PathFromUtf8(path_text);
  const std::filesystem::path partial = PathFromUtf8(path_text + ".new");
  {
    // trunc overwrites a ".new" left over from an earlier run that failed.
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    // Closing before the check lets a failed flush show in the stream's state.
    if (!out) {
      std::error_code ignored;
      std::filesystem::remove(partial, ignored);
      if (error != nullptr) *error = path_text + ": cannot be written";
      return false;
    }
  }
  std::error_code failure;
  // rename replaces an existing file at path; when it fails, the old file stays as it was and only
  // the partial file is removed.
  std::filesystem::rename(partial, path, failure);
  if (failure) {
    std::filesystem::remove(partial, failure);
    if (error != nullptr) *error = path_text + ": cannot be written";
    return false;
  }
  return true;
}

bool MakeDir(const std::string& dir, std::string* error) {
  const std::filesystem::path path = PathFromUtf8(dir);
  std::error_code failure;
  std::filesystem::create_directories(path, failure);
  // An existing folder passes; the is_directory check refuses a path that exists but is not a
  // folder.
  if (!failure && std::filesystem::is_directory(path, failure)) return true;
  if (error != nullptr) *error = dir + ": cannot create the folder";
  return false;
}

const char* TsType(ValueType type) {
  // Only kInt32 becomes "number"; every other type is typed as "string".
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
    // Entries of one name merge only when AllMembers lists them next to each other: a kRead entry
    // followed by a kWrite entry of the same name gives one PageMember that is both readable and
    // writable. The first entry supplies the type, params and whether it is a method.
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

// Each browser's name and the registry folder of its native hosts on
// Windows (empty: the host does not register with it there).
struct BrowserEntry {
  BrowserFamily family;
  std::string_view name;
  std::string_view windows_hosts;
};

constexpr BrowserEntry kBrowsers[] = {
    {BrowserFamily::kChromium, "chromium", ""},
    {BrowserFamily::kChrome, "chrome", "Software\\Google\\Chrome\\NativeMessagingHosts"},
    {BrowserFamily::kEdge, "edge", "Software\\Microsoft\\Edge\\NativeMessagingHosts"},
    {BrowserFamily::kFirefox, "firefox", "Software\\Mozilla\\NativeMessagingHosts"},
};

const BrowserEntry& EntryOf(BrowserFamily browser) {
  for (const BrowserEntry& entry : kBrowsers) {
    if (entry.family == browser) return entry;
  }
  // An unlisted family falls back to the chromium entry, so its name is "chromium" and it has no
  // Windows registry key.
  return kBrowsers[0];
}

}  // namespace

bool ParseBrowser(std::string_view name, BrowserFamily* browser) {
  for (const BrowserEntry& entry : kBrowsers) {
    if (entry.name == name) {
      *browser = entry.family;
      return true;
    }
  }
  return false;
}

std::string_view BrowserName(BrowserFamily browser) {
  return EntryOf(browser).name;
}

std::string WindowsHostKey(BrowserFamily browser) {
  const std::string_view hosts = EntryOf(browser).windows_hosts;
  // Example: chrome gives its NativeMessagingHosts folder, a backslash, then kHostName; chromium
  // gives an empty key.
  return hosts.empty() ? std::string() : std::string(hosts) + "\\" + std::string(kHostName);
}

std::string PageLibrary() {
  // name -> [kind, readable, writable]
  Json members = Json::object();
  for (const PageMember& m : PageMembers()) {
    members[m.first->name] = {m.method ? "m" : "p", m.readable, m.writable};
  }
  return Filled(WebFile("quorvel-atm.js"), "/*@MEMBERS@*/ {}", members.dump());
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
      // The params are split at commas, each one optional: params "a,b" give "a?: string | number,
      // b?: string | number", and empty params give "()".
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
  Json json = Manifest(3, bank_domain);
  // The public key fixes the extension's id, which the host checks.
  json["key"] = Trimmed(WebFile("public-key.b64"));
  // Manifest version 3 runs the background as a service worker; the Firefox manifest below,
  // version 2, lists it as a script instead.
  json["background"] = {{"service_worker", "background.js"}};
  return Text(json, true);
}

std::string FirefoxExtensionManifest(std::string_view bank_domain) {
  Json json = Manifest(2, bank_domain);
  json["background"] = {{"scripts", {"background.js"}}};
  json["browser_specific_settings"] = {
      {"gecko", {{"id", std::string(kFirefoxAddonId)}, {"strict_min_version", "102.0"}}}};
  return Text(json, true);
}

std::string HostManifest(BrowserFamily browser, std::string_view host_path) {
  Json json = {{"name", std::string(kHostName)},
               {"description", kDescription},
               {"path", std::string(host_path)},
               {"type", "stdio"}};
  // Firefox's host manifest names allowed extension ids; the others name allowed origins, written
  // with a trailing slash.
  if (browser == BrowserFamily::kFirefox) {
    json["allowed_extensions"] = {std::string(kFirefoxAddonId)};
  } else {
    json["allowed_origins"] = {"chrome-extension://" + std::string(kChromiumExtensionId) + "/"};
  }
  return Text(json, true);
}

bool WriteExtension(const std::string& dir, std::string_view bank_domain, std::string* error) {
  // Checked first, so that no folder or file is made for a domain that would match no page.
  if (!ParseBankDomain(bank_domain)) {
    if (error != nullptr)
      *error = "the settings name no valid BankDomain: the extension would match no page";
    return false;
  }
  struct Target {
    const char* folder;
    std::string manifest;
  };
  // Both manifests are built before anything is written.
  const Target targets[] = {{"chromium", ChromiumExtensionManifest(bank_domain)},
                            {"firefox", FirefoxExtensionManifest(bank_domain)}};
  for (const Target& target : targets) {
    const std::string folder = dir + "/" + target.folder;
    // The || chain stops at the first failure, and error then names that path; files written
    // before it stay where they are.
    if (!MakeDir(folder, error) || !WriteText(folder + "/manifest.json", target.manifest, error) ||
        !WriteText(folder + "/background.js", Background(), error) ||
        !WriteText(folder + "/content.js", WebFile("content.js"), error)) {
      return false;
    }
  }
  // The page library and its declarations go to the top of dir, one copy for both browsers.
  return WriteText(dir + "/quorvel-atm.js", PageLibrary(), error) &&
         WriteText(dir + "/quorvel-atm.d.ts", PageDeclarations(), error);
}

bool WriteHostManifest(const std::string& dir, BrowserFamily browser, std::string_view host_path,
                       std::string* error) {
  // The folder is made first; the file is named after kHostName with ".json" added.
  return MakeDir(dir, error) && WriteText(dir + "/" + std::string(kHostName) + ".json",
                                          HostManifest(browser, host_path), error);
}

}  // namespace qvl::browser
