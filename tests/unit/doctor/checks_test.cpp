// The doctor's checks that read the machine's files, over a tree that
// stands for a machine: browsers and their host manifests, the settings
// file and the shared record; and which code the cipher runs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "crypto/rijndael.h"
#include "doctor/doctor.h"
#include "machine_tree.h"
#include "platform/shared_memory.h"

namespace qvl::doctor {
namespace {

using doctor_test::MachineTree;

// The absolute path that every well-formed manifest in these cases names; HostNotInstalled and
// HostNotExecutable change the file at this path under the tree's root, and the diagnosis quotes
// it as written here.
constexpr char kHost[] = "/usr/libexec/quorvel-atm/quorvel-atm-host";
// Chromium-family manifests must list this origin under allowed_origins, while Firefox manifests
// list kFirefoxId under allowed_extensions; FirefoxGivenAChromiumManifest shows that a manifest of
// the wrong kind fails as not allowing our extension.
constexpr char kChromiumOrigin[] = "chrome-extension://kamdiabbhokenfjfgglbhgeieibigbcj/";
constexpr char kFirefoxId[] = "quorvel-atm@quorvel.example";
// System manifest paths are absolute and MachineTree::Write makes them under the tree's root; the
// two user manifests are relative to the home folder, and their diagnoses quote them in that
// relative form.
constexpr char kChromiumManifests[] = "/etc/chromium/native-messaging-hosts/quorvel.atm.json";
constexpr char kChromeManifests[] = "/etc/opt/chrome/native-messaging-hosts/quorvel.atm.json";
constexpr char kEdgeManifests[] = "/etc/opt/edge/native-messaging-hosts/quorvel.atm.json";
constexpr char kEdgeUserManifest[] = ".config/microsoft-edge/NativeMessagingHosts/quorvel.atm.json";
constexpr char kFirefoxManifests[] = "/usr/lib/mozilla/native-messaging-hosts/quorvel.atm.json";
constexpr char kChromiumUserManifest[] = ".config/chromium/NativeMessagingHosts/quorvel.atm.json";

// A host manifest as the browsers read it.
std::string Manifest(const std::string& name, const std::string& path, const std::string& list,
                     const std::string& entry) {
  // Built by plain concatenation with no escaping, so no argument may hold a quote or backslash;
  // list "allowed_origins" with entry X yields "allowed_origins": ["X"].
  return R"({"name": ")" + name + R"(", "description": "card host", "path": ")" + path +
         R"(", "type": "stdio", ")" + list + R"(": [")" + entry + R"("]})";
}
const std::string kChromiumManifest =
    Manifest("quorvel.atm", kHost, "allowed_origins", kChromiumOrigin);
const std::string kFirefoxManifest =
    Manifest("quorvel.atm", kHost, "allowed_extensions", kFirefoxId);

// One expected finding; phrase only has to occur somewhere in the diagnosis, so each case quotes
// just the telling part.
struct Expected {
  std::string topic;
  Status status;
  std::string phrase;  // in the diagnosis
};

// The results are exactly those expected, in order.
void ExpectResults(const std::vector<CheckResult>& results, const std::vector<Expected>& expected) {
  // The assertion stops the test on a count mismatch, so the loop below never reads expected past
  // its end; the lambda lists every reported topic and diagnosis so the failure shows what the
  // checks actually said.
  ASSERT_EQ(results.size(), expected.size()) << [&] {
    std::string topics;
    for (const CheckResult& r : results) topics += r.topic + ": " + r.diagnosis + "\n";
    return topics;
  }();
  for (size_t i = 0; i < results.size(); ++i) {
    // Ties each failed expectation to the diagnosis it came from.
    SCOPED_TRACE(results[i].diagnosis);
    EXPECT_EQ(results[i].topic, expected[i].topic);
    EXPECT_EQ(results[i].status, expected[i].status);
    EXPECT_NE(results[i].diagnosis.find(expected[i].phrase), std::string::npos);
    // Whatever is wrong comes with what to do about it.
    EXPECT_EQ(results[i].advice.empty(), results[i].status == Status::kOk);
  }
}

// ---- browsers ----

struct BrowserCase {
  const char* name;
  // Builds the machine's files on a fresh MachineTree before the Doctor is made; it is run once
  // per test.
  std::function<void(const MachineTree&)> machine;
  std::vector<Expected> expected;
};
// GoogleTest prints a parameter through this overload, so failures name the case instead of
// dumping its bytes.
void PrintTo(const BrowserCase& c, std::ostream* os) {
  *os << c.name;
}

// Chromium from Debian's packages with the card host and its manifest.
void DebianChromium(const MachineTree& m) {
  // A complete passing setup that most cases then break in exactly one place.
  m.Program("/usr/bin/chromium");
  m.Program(kHost);
  m.Write(kChromiumManifests, kChromiumManifest);
}

// Every case but ChromiumReady lacks the plug-in file, and the plug-in finding always comes after
// the browser findings, so it ends each expected list.
const Expected kNoPlugin{"NPAPI plug-in", Status::kWarn, "npQVLATM.so is not installed"};

// Each expected list is in the order the checks report, because ExpectResults compares position by
// position.
const BrowserCase kBrowserCases[] = {
    {"NoBrowser",
     [](const MachineTree&) {},
     {{"browsers", Status::kWarn, "no browser found"}, kNoPlugin}},
    {"ChromiumReady",
     [](const MachineTree& m) {
       DebianChromium(m);
       // With the plug-in file present, both findings pass.
       m.Program("/usr/lib/mozilla/plugins/npQVLATM.so");
     },
     {{"Chromium", Status::kOk,
       "/usr/bin/chromium: the host manifest " + std::string(kChromiumManifests) +
           " names the card host and our extension"},
      {"NPAPI plug-in", Status::kOk, "is installed"}}},
    {"DebianChromiumStarterScriptIsNoSnap",
     [](const MachineTree& m) {
       DebianChromium(m);
       // A starter script whose exec target lies outside /snap/bin is still an ordinary browser;
       // FirefoxStarterHandsOverToTheSnap shows the opposite, where the exec target makes it a
       // snap.
       m.Write("/usr/bin/chromium", "#!/bin/sh\nexec /usr/lib/chromium/chromium \"$@\"\n", 0755);
     },
     {{"Chromium", Status::kOk, "names the card host"}, kNoPlugin}},
    {"ManifestNoJson",
     [](const MachineTree& m) {
       DebianChromium(m);
       // Text that is not JSON at all fails before any field is looked at.
       m.Write(kChromiumManifests, "name=quorvel.atm\n");
     },
     {{"Chromium", Status::kFail, "is no valid JSON object"}, kNoPlugin}},
    {"ManifestOtherName",
     [](const MachineTree& m) {
       DebianChromium(m);
       // A name differing in one character is not accepted.
       m.Write(kChromiumManifests,
               Manifest("quorvel_atm", kHost, "allowed_origins", kChromiumOrigin));
     },
     {{"Chromium", Status::kFail, R"(has no "name": "quorvel.atm")"}, kNoPlugin}},
    {"HostNotInstalled",
     [](const MachineTree& m) {
       DebianChromium(m);
       // The manifest still names kHost, but nothing is at that path under the root.
       m.Remove(kHost);
     },
     {{"Chromium", Status::kFail, std::string(kHost) + ", which is not installed"}, kNoPlugin}},
    {"HostNotExecutable",
     [](const MachineTree& m) {
       DebianChromium(m);
       // The same contents Program writes, but mode 0644, so only the missing execute bit makes
       // this case fail.
       m.Write(kHost,
               "\x7f"
               "ELF",
               0644);
     },
     {{"Chromium", Status::kFail, std::string(kHost) + ", which is not executable"}, kNoPlugin}},
    {"HostByARelativePath",
     [](const MachineTree& m) {
       DebianChromium(m);
       // A bare program name is refused even though a file of that name could be found elsewhere.
       m.Write(kChromiumManifests,
               Manifest("quorvel.atm", "quorvel-atm-host", "allowed_origins", kChromiumOrigin));
     },
     {{"Chromium", Status::kFail, "names no host program by its absolute path"}, kNoPlugin}},
    {"OtherExtensionOnly",
     [](const MachineTree& m) {
       DebianChromium(m);
       // A well-formed manifest that allows only some other extension.
       m.Write(kChromiumManifests,
               Manifest("quorvel.atm", kHost, "allowed_origins",
                        "chrome-extension://aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa/"));
     },
     {{"Chromium", Status::kFail,
       "does not allow our extension (" + std::string(kChromiumOrigin) + ")"},
      kNoPlugin}},
    {"FirefoxGivenAChromiumManifest",
     [](const MachineTree& m) {
       m.Program("/usr/bin/firefox-esr");
       m.Program(kHost);
       // Firefox given a manifest with allowed_origins instead of allowed_extensions.
       m.Write(kFirefoxManifests, kChromiumManifest);
     },
     {{"Firefox", Status::kFail, "does not allow our extension (" + std::string(kFirefoxId) + ")"},
      kNoPlugin}},
    {"UsersOwnManifestComesFirst",
     [](const MachineTree& m) {
       DebianChromium(m);
       // The user's manifest is read first and decides the result: this broken one fails the check
       // even though the system manifest from DebianChromium is valid.
       m.WriteInHome(kChromiumUserManifest, "{");
     },
     {{"Chromium", Status::kFail, std::string(kChromiumUserManifest) + " is no valid JSON object"},
      kNoPlugin}},
    {"UsersOwnManifestAlone",
     [](const MachineTree& m) {
       DebianChromium(m);
       m.Remove(kChromiumManifests);
       // With the system manifest gone, the user's own manifest alone is enough.
       m.WriteInHome(kChromiumUserManifest, kChromiumManifest);
     },
     {{"Chromium", Status::kOk, std::string(kChromiumUserManifest) + " names the card host"},
      kNoPlugin}},
    {"ChromeFoundByItsStarter",
     [](const MachineTree& m) {
       // The browser is found by its starter in /usr/bin, and the diagnosis names that starter.
       m.Program("/usr/bin/google-chrome-stable");
       m.Program(kHost);
       m.Write(kChromeManifests, kChromiumManifest);
     },
     {{"Google Chrome", Status::kOk, "/usr/bin/google-chrome-stable: the host manifest"},
      kNoPlugin}},
    {"ChromeWithOnlyChromiumsManifest",
     [](const MachineTree& m) {
       DebianChromium(m);
       // Chromium's manifest does not serve Google Chrome; Chrome is reported by its install
       // folder, not its binary, and fails while Chromium still passes.
       m.Program("/opt/google/chrome/chrome");
     },
     {{"Chromium", Status::kOk, "names the card host"},
      {"Google Chrome", Status::kFail, "/opt/google/chrome: the host manifest is missing"},
      kNoPlugin}},
    {"EdgeFoundByItsStarter",
     [](const MachineTree& m) {
       m.Program("/usr/bin/microsoft-edge-stable");
       m.Program(kHost);
       // Edge reads its own system manifest folder.
       m.Write(kEdgeManifests, kChromiumManifest);
     },
     {{"Microsoft Edge", Status::kOk, "/usr/bin/microsoft-edge-stable: the host manifest"},
      kNoPlugin}},
    {"EdgeWithItsManifestInTheUsersFolder",
     [](const MachineTree& m) {
       m.Program("/opt/microsoft/msedge/msedge");
       m.Program(kHost);
       // A manifest in the user's Edge folder suffices with no system manifest.
       m.WriteInHome(kEdgeUserManifest, kChromiumManifest);
     },
     {{"Microsoft Edge", Status::kOk, std::string(kEdgeUserManifest) + " names the card host"},
      kNoPlugin}},
    {"EdgeWithOnlyChromesManifest",
     [](const MachineTree& m) {
       m.Program("/opt/microsoft/msedge/msedge");
       m.Program(kHost);
       // Chrome's manifest does not serve Edge.
       m.Write(kChromeManifests, kChromiumManifest);
     },
     {{"Microsoft Edge", Status::kFail, "/opt/microsoft/msedge: the host manifest is missing"},
      kNoPlugin}},
    {"OnlyASnapChromium",
     [](const MachineTree& m) { m.Program("/snap/bin/chromium"); },
     {{"Chromium (snap)", Status::kFail,
       "/snap/bin/chromium: a snap Chromium cannot start native messaging hosts, and it is the "
       "only browser here"},
      kNoPlugin}},
    {"FirefoxStarterHandsOverToTheSnap",
     [](const MachineTree& m) {
       // Only a starter script, with no program behind it under /snap/bin; its exec target alone
       // makes it a snap Firefox.
       m.Write("/usr/bin/firefox", "#!/bin/sh\nexec /snap/bin/firefox \"$@\"\n", 0755);
     },
     {{"Firefox (snap)", Status::kFail, "only through the desktop's WebExtensions portal"},
      kNoPlugin}},
    {"SnapBesideADebianBrowser",
     [](const MachineTree& m) {
       m.Program("/snap/bin/chromium");
       m.Program("/usr/bin/firefox-esr");
       m.Program(kHost);
       // The Firefox manifest allows our extension, so the non-snap browser passes and the snap
       // only warns.
       m.Write(kFirefoxManifests, kFirefoxManifest);
     },
     {{"Chromium (snap)", Status::kWarn, "use the other browser"},
      {"Firefox", Status::kOk, "/usr/bin/firefox-esr: the host manifest"},
      kNoPlugin}},
    {"FlatpakFirefoxOfTheUser",
     [](const MachineTree& m) {
       // An empty file at the app's current path under the user's Flatpak folder is enough to find
       // it.
       m.WriteInHome(".local/share/flatpak/app/org.mozilla.firefox/current", "");
     },
     {{"Firefox (Flatpak)", Status::kFail, "a Flatpak browser cannot start native messaging hosts"},
      kNoPlugin}},
    {"FlatpakChromeOfTheSystem",
     [](const MachineTree& m) { m.Write("/var/lib/flatpak/app/com.google.Chrome/current", ""); },
     {{"Google Chrome (Flatpak)", Status::kFail, "/var/lib/flatpak/app/com.google.Chrome"},
      kNoPlugin}},
};

class BrowserCheck : public testing::TestWithParam<BrowserCase> {};

TEST_P(BrowserCheck, TellsWhatEachBrowserNeeds) {
  MachineTree machine;
  // The files are written before the Doctor is made on the tree's Place.
  GetParam().machine(machine);
  Doctor doctor{machine.Place()};
  ExpectResults(CheckBrowsers(doctor), GetParam().expected);
}

// Each generated test name is the case name, so names must be unique identifiers.
INSTANTIATE_TEST_SUITE_P(Machines, BrowserCheck, testing::ValuesIn(kBrowserCases),
                         [](const auto& c) { return std::string(c.param.name); });

// ---- settings ----

std::string SampleSettings() {
  // QVL_SAMPLE_SETTINGS comes from the build; the whole file is read into one string.
  std::ifstream in(QVL_SAMPLE_SETTINGS);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The values of the sample settings, none of which a diagnosis may show.
std::vector<std::string> SampleValues() {
  std::vector<std::string> values;
  std::istringstream lines(SampleSettings());
  // Skips lines that start with '#' or have no '='; an empty line reads line[0] as the string's
  // terminating null and has no '=', so it is skipped too. "FixedKey=abc" contributes "abc".
  for (std::string line; std::getline(lines, line);) {
    const size_t equals = line.find('=');
    if (line[0] != '#' && equals != std::string::npos) values.push_back(line.substr(equals + 1));
  }
  return values;
}

// Fifteen characters, one short of the sixteen a key needs, so KeyOfTheWrongForm fails; the
// settings test also checks this text never shows up in a diagnosis or advice.
constexpr char kFakeKey[] = "FAKE-KEY-Q7Z-41";

struct SettingsCase {
  const char* name;
  // Takes the Place by reference so a case can point the doctor at another settings file.
  std::function<void(const MachineTree&, Place&)> machine;
  Expected expected;
};
void PrintTo(const SettingsCase& c, std::ostream* os) {
  *os << c.name;
}

void WriteSettings(const MachineTree& m, const std::string& text) {
  // QVL_SETTINGS_PATH comes from the build and is written under the tree's root.
  m.Write(QVL_SETTINGS_PATH, text);
}

// The sample with one line replaced.
std::string SampleWith(const std::string& key, const std::string& line) {
  std::string text = SampleSettings();
  // The leading newline anchors the key at a line start, so the key must not be on the first line;
  // the +1 skips that newline. For "a=1\nFixedKey=xyz\nb=2", at is 4 and the next newline is at
  // 16, so 12 characters are replaced by line.
  const size_t at = text.find("\n" + key + "=") + 1;
  return text.replace(at, text.find('\n', at) - at, line);
}

const SettingsCase kSettingsCases[] = {
    {"Valid",
     [](const MachineTree& m, Place&) { WriteSettings(m, SampleSettings()); },
     {"settings", Status::kOk,
      "the settings file " + std::string(QVL_SETTINGS_PATH) + " is valid"}},
    {"Missing",
     [](const MachineTree&, Place&) {},
     {"settings", Status::kFail, std::string(QVL_SETTINGS_PATH) + " is missing"}},
    {"KeyOfTheWrongForm",
     [](const MachineTree& m, Place&) {
       // Same key, wrong form: only that key is named as a problem.
       WriteSettings(m, SampleWith("FixedKey", std::string("FixedKey=") + kFakeKey));
     },
     {"settings", Status::kFail, "has problems: FixedKey is not 16 printable characters"}},
    {"KeyMissing",
     [](const MachineTree& m, Place&) {
       // The line becomes a comment, so the key is absent rather than empty.
       WriteSettings(m, SampleWith("KeyCharTable", "# the table is withheld"));
     },
     {"settings", Status::kFail, "has problems: KeyCharTable is missing"}},
    {"NoSettingsFileAtAll",
     [](const MachineTree& m, Place&) {
       // A space in place of '=' makes the whole file unreadable, not just this one key.
       WriteSettings(m, SampleWith("FixedKey", std::string("FixedKey ") + kFakeKey));
     },
     {"settings", Status::kFail, "is not a valid settings file"}},
    {"NamedByTheEnvironment",
     [](const MachineTree& m, Place& place) {
       // WriteInHome returns the full path; the diagnosis names the file and says the environment
       // named it.
       place.settings_override = m.WriteInHome("my-settings.ini", SampleSettings());
     },
     {"settings", Status::kOk, "my-settings.ini (named by QVLATM_SETTINGS) is valid"}},
};

class SettingsCheck : public testing::TestWithParam<SettingsCase> {};

TEST_P(SettingsCheck, NamesTheKeysAndNeverAValue) {
  MachineTree machine;
  // The Place is made first so the case can change it, and the Doctor is built only afterwards
  // from the changed copy.
  Place place = machine.Place();
  GetParam().machine(machine, place);
  Doctor doctor{place};
  const std::vector<CheckResult> results = CheckSettings(doctor);
  ExpectResults(results, {GetParam().expected});
  for (const CheckResult& result : results) {
    // Diagnoses must show no value of the sample, and neither diagnosis nor advice may show the
    // wrong-form key.
    for (const std::string& value : SampleValues()) {
      EXPECT_EQ(result.diagnosis.find(value), std::string::npos) << value;
    }
    EXPECT_EQ((result.diagnosis + result.advice).find(kFakeKey), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(Files, SettingsCheck, testing::ValuesIn(kSettingsCases),
                         [](const auto& c) { return std::string(c.param.name); });

// ---- the shared record ----

// How the record and its lock object are found in /dev/shm.
enum class Made { kNothing, kFile, kLink };

// Designated initializers leave out what a case does not need: by default neither object exists,
// both would have mode 0600, no session holds the lock, and the doctor runs as the objects' user.
struct RecordCase {
  const char* name;
  Made record = Made::kNothing;
  mode_t record_mode = 0600;
  Made lock = Made::kNothing;
  mode_t lock_mode = 0600;
  bool in_use = false;        // a running card session holds the lock object
  bool another_user = false;  // the doctor runs as another user than the objects'
  Expected expected;
};
void PrintTo(const RecordCase& c, std::ostream* os) {
  *os << c.name;
}

// The name carries the effective uid, so it is per user; Write puts it under the tree's root, so
// /dev/shm here is a folder inside the tree.
const std::string kRecordName = "/dev/shm/FileMap." + std::to_string(geteuid());
const std::string kLockName = kRecordName + ".lock";

// Each case varies one thing from a private, unused record; OnlyALockLeftOver shows that a lock
// with no record counts as no session at all.
const RecordCase kRecordCases[] = {
    {.name = "NoSessionYet", .expected = {"shared record", Status::kOk, "no session yet"}},
    {.name = "InUse",
     .record = Made::kFile,
     .lock = Made::kFile,
     .in_use = true,
     .expected = {"shared record", Status::kOk,
                  "is yours and private (mode 0600), in use by a running card session"}},
    {.name = "InUseWithNothingPublished",
     .lock = Made::kFile,
     .in_use = true,
     .expected = {"shared record", Status::kOk, "a card session runs and has published nothing"}},
    {.name = "LeftOverByACrash",
     .record = Made::kFile,
     .lock = Made::kFile,
     .expected = {"shared record", Status::kWarn, "is left over from a card session that ended"}},
    {.name = "LeftOverWithoutItsLock",
     .record = Made::kFile,
     .expected = {"shared record", Status::kWarn, "no running session uses it"}},
    {.name = "OnlyALockLeftOver",
     .lock = Made::kFile,
     .expected = {"shared record", Status::kOk, "no session yet"}},
    {.name = "OpenToOthers",
     .record = Made::kFile,
     .record_mode = 0644,
     .expected = {"shared record", Status::kFail,
                  "has mode 0644 instead of 0600: others could read or change it"}},
    {.name = "ModeOfItsOwn",
     .record = Made::kFile,
     .record_mode = 0700,
     .expected = {"shared record", Status::kFail, "has mode 0700 instead of 0600"}},
    {.name = "LockOpenToOthers",
     .record = Made::kFile,
     .lock = Made::kFile,
     .lock_mode = 0666,
     .in_use = true,
     .expected = {"shared record", Status::kFail, kLockName + " has mode 0666 instead of 0600"}},
    {.name = "AnotherUsers",
     .record = Made::kFile,
     .another_user = true,
     .expected = {"shared record", Status::kFail,
                  "belongs to user " + std::to_string(geteuid()) + ", not to you"}},
    {.name = "ALink",
     .record = Made::kLink,
     .expected = {"shared record", Status::kFail, "is not a shared memory object"}},
    {.name = "LockALink",
     .lock = Made::kLink,
     .expected = {"shared record", Status::kFail, kLockName + " is not a shared memory object"}},
};

class SharedRecordCheck : public testing::TestWithParam<RecordCase> {
 protected:
  // One of the two objects as the case has it.
  static std::string Make(const MachineTree& machine, const std::string& name, Made made,
                          mode_t mode) {
    // No object means no file and an empty path.
    if (made == Made::kNothing) return {};
    // Written with mode 0600 first; a file then gets the case's mode, and a link replaces it.
    const std::string path = machine.Write(name, "", 0600);
    if (made == Made::kFile) chmod(path.c_str(), mode);
    if (made == Made::kLink) {
      std::filesystem::remove(path);
      // The link points at an absolute path outside the tree, so the check has to reject it
      // because it is a link, not because of what it points to.
      std::filesystem::create_symlink("/etc/passwd", path);
    }
    return path;
  }
};

TEST_P(SharedRecordCheck, TrustsOnlyPrivateObjectsAndTellsALeftover) {
  const RecordCase& c = GetParam();
  MachineTree machine;
  Place place = machine.Place();
  Make(machine, kRecordName, c.record, c.record_mode);
  const std::string lock = Make(machine, kLockName, c.lock, c.lock_mode);
  // A running card session: the lock it holds while it runs.
  const int user = c.in_use ? open(lock.c_str(), O_RDWR | O_CLOEXEC) : -1;
  // The && short-circuits, so HoldUse runs only when the case is in use, and the assertion
  // requires that it succeed; otherwise both sides are false.
  ASSERT_EQ(c.in_use, c.in_use && PosixSharedStore::HoldUse(user));
  // The files still belong to the effective uid; only the doctor's uid moves one away, which is
  // why the expected diagnosis names geteuid().
  if (c.another_user) place.uid += 1;
  Doctor doctor{place};
  ExpectResults(CheckSharedRecord(doctor), {c.expected});
  // Closing the descriptor ends the session's hold once the check has run.
  if (user >= 0) close(user);
}

// Looking does not make the doctor a user: a session that ends after the
// doctor looked is still the last one.
TEST(SharedRecordLook, TakesNoLock) {
  MachineTree machine;
  const std::string lock = machine.Write(kLockName, "", 0600);
  machine.Write(kRecordName, "", 0600);
  // The session holds the lock while the first check looks.
  const int user = open(lock.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_TRUE(PosixSharedStore::HoldUse(user));
  Doctor doctor{machine.Place()};
  ExpectResults(CheckSharedRecord(doctor), {{"shared record", Status::kOk, "in use"}});
  // The session ends here, after the doctor has looked.
  close(user);
  const int look = open(lock.c_str(), O_RDONLY | O_CLOEXEC);
  // A fresh read-only descriptor finds no hold, so looking left no lock behind.
  EXPECT_FALSE(PosixSharedStore::InUse(look)) << "the doctor holds a lock";
  close(look);
  // The same Doctor now finds the record left over, which it could not if its first look still
  // held the lock.
  ExpectResults(CheckSharedRecord(doctor), {{"shared record", Status::kWarn, "left over"}});
}

INSTANTIATE_TEST_SUITE_P(Records, SharedRecordCheck, testing::ValuesIn(kRecordCases),
                         [](const auto& c) { return std::string(c.param.name); });

// ---- cipher ----

// Either code is named; neither is a problem of the machine.
TEST(CipherCheck, NamesTheCipherCodeAndIsNeverAProblem) {
  MachineTree machine;
  // One tree serves both runs; each run gets a fresh Place, so only aes_instructions differs.
  for (const bool instructions : {true, false}) {
    Place place = machine.Place();
    place.aes_instructions = instructions;
    Doctor doctor{place};
    ExpectResults(CheckCipher(doctor),
                  {{"cipher", Status::kOk,
                    instructions ? "cipher runs on the processor's AES instructions"
                                 : "cipher runs its table code: this processor has no AES "
                                   "instructions"}});
  }
}

// The doctor asks a keyed cipher, so it tells what the card session gets.
TEST(CipherCheck, ThisProcessorIsAskedThroughTheCipher) {
  // PlaceOfThisProcess fills aes_instructions from the cipher's own test, so the doctor reports
  // what a session's cipher will do.
  EXPECT_EQ(PlaceOfThisProcess("/").aes_instructions, CRijndael::ProcessorHasAesInstructions());
}

}  // namespace
}  // namespace qvl::doctor
