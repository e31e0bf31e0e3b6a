// The browsers on the machine and, for each, what it needs to reach the
// card: the host manifest in its folder, naming the host program and our
// extension. Snap and Flatpak browsers are told apart: their sandbox keeps
// them from starting the host.
#include <glib.h>

#include <algorithm>
#include <fstream>
#include <optional>

#include "doctor/doctor.h"
#include "doctor/host_manifest_check.h"
#include "hosts/browser/web_files.h"

namespace qvl::doctor {
namespace {

using browser::BrowserFamily;

// One row of the browser table. The program paths and system_manifests are named as the machine
// names them and are tested under the place's root. user_manifests is taken below the home folder
// through InHome. flatpak_id is appended to both Flatpak app folders, and install is the advice
// given when only a sandboxed copy exists.
struct BrowserKind {
  std::string_view name;
  BrowserFamily family;
  std::string_view host_option;  // quorvel-atm-host --browser ...
  // Installed from Debian's (or the maker's) packages; a last component
  // may end in '*'.
  std::vector<std::string_view> programs;
  std::string_view system_manifests;
  std::string_view user_manifests;  // below $HOME
  std::string_view snap;            // empty: none is published
  std::string_view snap_reason;
  std::string_view flatpak_id;
  std::string_view install;
};

// The table is built once, on the first call, and never changed, so the kind pointers that
// FoundBrowser keeps into it stay valid for the whole run.
const std::vector<BrowserKind>& Browsers() {
  static const std::vector<BrowserKind> kBrowsers = {
      {"Chromium",
       BrowserFamily::kChromium,
       "chromium",
       {"/usr/bin/chromium"},
       "/etc/chromium/native-messaging-hosts",
       ".config/chromium/NativeMessagingHosts",
       "/snap/bin/chromium",
       "a snap Chromium cannot start native messaging hosts",
       "org.chromium.Chromium",
       "Install Chromium from Debian's packages: sudo apt install chromium"},
      {"Google Chrome",
       BrowserFamily::kChrome,
       "chrome",
       {"/opt/google/chrome", "/usr/bin/google-chrome*"},
       "/etc/opt/chrome/native-messaging-hosts",
       ".config/google-chrome/NativeMessagingHosts",
       "",
       "",
       "com.google.Chrome",
       "Install Google Chrome from its Debian package, or Chromium from Debian's packages: "
       "sudo apt install chromium"},
      {"Microsoft Edge",
       BrowserFamily::kEdge,
       "edge",
       {"/opt/microsoft/msedge", "/usr/bin/microsoft-edge*"},
       "/etc/opt/edge/native-messaging-hosts",
       ".config/microsoft-edge/NativeMessagingHosts",
       "",
       "",
       "com.microsoft.Edge",
       "Install Microsoft Edge from its Debian package, or Chromium from Debian's packages: "
       "sudo apt install chromium"},
      {"Firefox",
       BrowserFamily::kFirefox,
       "firefox",
       {"/usr/bin/firefox", "/usr/bin/firefox-esr"},
       "/usr/lib/mozilla/native-messaging-hosts",
       ".mozilla/native-messaging-hosts",
       "/snap/bin/firefox",
       "a snap Firefox reaches native messaging hosts only through the desktop's WebExtensions "
       "portal, after the user allows it there",
       "org.mozilla.firefox",
       "Install Firefox from Debian's packages: sudo apt install firefox-esr"},
  };
  return kBrowsers;
}

// Every Flatpak entry gets this one reason, while a snap entry takes the snap_reason of its own
// row; Sandboxed chooses between the two.
constexpr char kFlatpakReason[] = "a Flatpak browser cannot start native messaging hosts";
// CheckBrowsers always tests this path under the root and reports it, whether the plug-in is there
// or not.
constexpr char kPluginModule[] = QVL_PLUGIN_MODULE;

// Decides which check a found browser gets: kDeb gets the manifest check, and kSnap and kFlatpak
// get the sandbox result.
enum class Packaging { kDeb, kSnap, kFlatpak };

struct FoundBrowser {
  const BrowserKind* kind;
  Packaging packaging;
  std::string where;  // as the machine names it (not under the root)
};

bool Exists(const std::string& path) {
  return g_file_test(path.c_str(), G_FILE_TEST_EXISTS);
}

// The machine's paths that match program (a '*' in its last component).
std::vector<std::string> Matches(const Place& place, std::string_view program) {
  // Every table entry holds a slash, so name is the last component; a '*' counts only there.
  const size_t slash = program.rfind('/');
  const std::string name(program.substr(slash + 1));
  // A plain path is tested under the root but is returned as given, so callers get the machine's
  // own name.
  if (name.find('*') == std::string::npos) {
    if (Exists(place.Rooted(program))) return {std::string(program)};
    return {};
  }
  const std::string dir(program.substr(0, slash));
  std::vector<std::string> found;
  // A missing or unreadable folder gives no matches rather than an error.
  if (GDir* listing = g_dir_open(place.Rooted(dir).c_str(), 0, nullptr)) {
    while (const char* entry = g_dir_read_name(listing)) {
      // Glob match, for example "google-chrome*" against the entry "google-chrome-stable" gives
      // "/usr/bin/google-chrome-stable", unrooted.
      if (g_pattern_match_simple(name.c_str(), entry)) found.push_back(dir + "/" + entry);
    }
    g_dir_close(listing);
  }
  // FindBrowsers keeps only the first match of each packaging, so with several matches the first
  // in sorted order is the one reported.
  std::sort(found.begin(), found.end());  // the same choice every time
  return found;
}

// A program in /usr/bin that only hands over to a snap: a link into
// /snap, or a script that starts one.
bool HandsOverToSnap(const std::string& path) {
  // A non-link returns null and falls through to the script test. Only a link target that begins
  // with "/snap/" counts, so a relative target is read as Debian-packaged.
  if (gchar* target = g_file_read_link(path.c_str(), nullptr)) {
    const bool snap = g_str_has_prefix(target, "/snap/");
    g_free(target);
    return snap;
  }
  // Reads at most the first 4096 bytes. A missing file reads as empty, and a binary has no "#!",
  // so both count as not handing over.
  std::ifstream file(path, std::ios::binary);
  std::string head(4096, '\0');
  file.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<size_t>(file.gcount()));
  return head.starts_with("#!") && head.find("/snap/") != std::string::npos;
}

// For each table row, in table order, gives at most one Debian entry, then one snap entry, then
// one Flatpak entry.
std::vector<FoundBrowser> FindBrowsers(const Place& place) {
  std::vector<FoundBrowser> found;
  for (const BrowserKind& kind : Browsers()) {
    std::optional<FoundBrowser> deb, snap;
    for (std::string_view program : kind.programs) {
      for (const std::string& path : Matches(place, program)) {
        const bool via_snap = HandsOverToSnap(place.Rooted(path));
        // Each match fills the Debian or the snap slot; later matches of an already filled slot
        // are dropped.
        std::optional<FoundBrowser>& slot = via_snap ? snap : deb;
        if (!slot) slot = FoundBrowser{&kind, via_snap ? Packaging::kSnap : Packaging::kDeb, path};
      }
    }
    // The published snap launcher is only a fallback, used when no program in /usr/bin already led
    // to a snap.
    if (!kind.snap.empty() && !snap && Exists(place.Rooted(kind.snap))) {
      snap = FoundBrowser{&kind, Packaging::kSnap, std::string(kind.snap)};
    }
    if (deb) found.push_back(*deb);
    if (snap) found.push_back(*snap);
    const std::string system_app = "/var/lib/flatpak/app/" + std::string(kind.flatpak_id);
    const std::string user_app =
        place.InHome(".local/share/flatpak/app/") + std::string(kind.flatpak_id);
    // A system-wide Flatpak install is preferred; the user's install is looked at only when there
    // is none.
    if (Exists(place.Rooted(system_app))) {
      found.push_back({&kind, Packaging::kFlatpak, system_app});
    } else if (Exists(user_app)) {
      found.push_back({&kind, Packaging::kFlatpak, user_app});
    }
  }
  return found;
}

// What is wrong with the host program a manifest names, on the machine:
// browsers on Linux take an absolute path only.
std::string HostProgramProblem(const Place& place, const std::string& host) {
  // A relative path fails before any file test. An empty result means the host program passes.
  if (!g_path_is_absolute(host.c_str())) return "names no host program by its absolute path";
  // The regular-file test follows a symbolic link, so a link to an installed program passes; the
  // executable test runs only after that.
  if (!g_file_test(place.Rooted(host).c_str(), G_FILE_TEST_IS_REGULAR)) {
    return "names the host program " + host + ", which is not installed";
  }
  if (!g_file_test(place.Rooted(host).c_str(), G_FILE_TEST_IS_EXECUTABLE)) {
    return "names the host program " + host + ", which is not executable";
  }
  return "";
}

CheckResult CheckManifest(const FoundBrowser& found, const Place& place) {
  const BrowserKind& kind = *found.kind;
  const std::string& name = found.where;
  // The manifest's file name is the host name plus ".json", the same in the system folder and the
  // user folder.
  const std::string file = "/" + std::string(browser::kHostName) + ".json";
  const std::string system = std::string(kind.system_manifests) + file;
  const std::string user = place.InHome(kind.user_manifests) + file;
  const std::string write_advice = "Reinstall the package, or write the manifest: sudo " +
                                   std::string(QVL_HOST_PROGRAM) + " --write-manifests " +
                                   std::string(kind.system_manifests) + " --browser " +
                                   std::string(kind.host_option);
  // The user's own manifest comes first where a browser finds both.
  std::string manifest, read_from;
  // The user path is tested as it stands, but the system path is tested under the root. manifest
  // keeps the machine's name for the message, while read_from is the file that is actually opened.
  if (Exists(user)) {
    manifest = user;
    read_from = user;
  } else if (Exists(place.Rooted(system))) {
    manifest = system;
    read_from = place.Rooted(system);
  } else {
    // With neither file present there is nothing to read, so the result names both places that
    // were looked in.
    return {std::string(kind.name), Status::kFail,
            name + ": the host manifest is missing (neither " + system + " nor " + user +
                " exists), so the browser cannot start the card host",
            write_advice};
  }
  // The callback lets ManifestProblems check the named host program on this machine; its problems
  // are joined with "; " into one message.
  const std::vector<std::string> problems = ManifestProblems(
      read_from, kind.family,
      [&place](const std::string& host) { return HostProgramProblem(place, host); });
  if (problems.empty()) {
    return {std::string(kind.name), Status::kOk,
            name + ": the host manifest " + manifest + " names the card host and our extension",
            ""};
  }
  return {std::string(kind.name), Status::kFail,
          name + ": the host manifest " + manifest + " " + Joined(problems, "; "), write_advice};
}

// deb_browser_too covers every kind found, so a snap Firefox only warns when a Debian-packaged
// Chromium is present.
CheckResult Sandboxed(const FoundBrowser& found, bool deb_browser_too) {
  const bool snap = found.packaging == Packaging::kSnap;
  const std::string topic = std::string(found.kind->name) + (snap ? " (snap)" : " (Flatpak)");
  const std::string reason = snap ? std::string(found.kind->snap_reason) : kFlatpakReason;
  return {topic, deb_browser_too ? Status::kWarn : Status::kFail,
          found.where + ": " + reason +
              (deb_browser_too ? "; use the other browser for the bank's pages"
                               : ", and it is the only browser here"),
          std::string(found.kind->install)};
}

}  // namespace

// Results come in a fixed order: the "no browser" warning when nothing is found, then one result
// for each found browser in FindBrowsers order, then the plug-in result, which is always added.
std::vector<CheckResult> CheckBrowsers(Doctor& doctor) {
  const Place& place = doctor.place;
  const std::vector<FoundBrowser> found = FindBrowsers(place);
  std::vector<CheckResult> results;
  if (found.empty()) {
    results.push_back({"browsers", Status::kWarn,
                       "no browser found (looked for Chromium, Google Chrome and Firefox)",
                       "Install a browser from Debian's packages: sudo apt install chromium"});
  }
  // Computed once over all the found browsers and passed to each sandboxed entry.
  const bool deb_browser = std::any_of(found.begin(), found.end(), [](const FoundBrowser& f) {
    return f.packaging == Packaging::kDeb;
  });
  for (const FoundBrowser& browser : found) {
    results.push_back(browser.packaging == Packaging::kDeb ? CheckManifest(browser, place)
                                                           : Sandboxed(browser, deb_browser));
  }
  // A missing plug-in only warns, because the card host reaches today's browsers without it.
  if (Exists(place.Rooted(kPluginModule))) {
    results.push_back(
        {"NPAPI plug-in", Status::kOk, std::string(kPluginModule) + " is installed", ""});
  } else {
    results.push_back({"NPAPI plug-in", Status::kWarn,
                       std::string(kPluginModule) +
                           " is not installed; today's browsers use the card host instead, only "
                           "pages that still embed the plug-in need it",
                       "Nothing to do for today's browsers; reinstall the package to have it."});
  }
  return results;
}

}  // namespace qvl::doctor
