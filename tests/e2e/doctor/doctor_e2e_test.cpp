// quorvel-atm-doctor as a customer runs it, on the virtual card stack and a
// tree that stands for the machine: healthy, then broken one way at a time,
// each time with a clear diagnosis, exit status 1, and no settings value in
// anything it prints.
#include <gtest/gtest.h>
#include <json-glib/json-glib.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>

#include "card_stack.h"
#include "machine_tree.h"

namespace qvl::doctor_test {
namespace {

// Path inside the machine tree where MakeHealthy places the card host program and to which both
// browsers' manifests point.
constexpr char kHost[] = "/usr/libexec/quorvel-atm/quorvel-atm-host";
// Written into the settings by MalformedSettings and listed first by SettingsValues, so every
// doctor run is also checked for never printing it.
constexpr char kFakeKey[] = "FAKE-KEY-Q7Z-41";
// The SELECT of the FISC application: the one command the doctor sends.
constexpr char kSelectApplication[] = "00A4040008A00000017295000100";
// The virtual card's ATR begins 3B 88 80 01 "FISC-SIM".
constexpr char kCardAtr[] = "ATR 3B888001464953432D53494D";

// Reads the whole file into one string; used for the sample settings, both to copy them into the
// tree and to collect their values.
std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Every value of the sample settings: none may be printed.
std::vector<std::string> SettingsValues() {
  // kFakeKey comes first so it is checked even when the settings in the tree hold only the
  // sample's values.
  std::vector<std::string> values{kFakeKey};
  std::istringstream lines(ReadText(QVL_SAMPLE_SETTINGS));
  for (std::string line; std::getline(lines, line);) {
    // Only the first '=' splits the line, so a value that itself holds '=' is kept whole:
    // "Key=a=b" gives "a=b".
    const size_t equals = line.find('=');
    // Comment lines starting with '#' and lines without '=' contribute nothing.
    if (!line.empty() && line[0] != '#' && equals != std::string::npos) {
      values.push_back(line.substr(equals + 1));
    }
  }
  return values;
}

// A check of the doctor's JSON report.
struct JsonCheck {
  // Copied out of the JSON report as strings, one per entry of its "checks" array.
  std::string topic, status, diagnosis;
};

// The report's checks, or a failure when it is not the documented form.
testing::AssertionResult ParseReport(const std::string& json, bool* healthy,
                                     std::vector<JsonCheck>* checks) {
  // The parser owns the parsed tree and every node, object and array taken from it, and it is
  // released only at the end, so the strings are copied into JsonCheck before that.
  JsonParser* parser = json_parser_new();
  testing::AssertionResult result = testing::AssertionSuccess();
  // A failed load yields a null root, which falls through to the "not the report's form" failure
  // below.
  JsonNode* root = json_parser_load_from_data(parser, json.c_str(), -1, nullptr)
                       ? json_parser_get_root(parser)
                       : nullptr;
  // A top level that is valid JSON but not an object, such as an array, is treated like
  // unparseable text.
  JsonObject* top =
      root != nullptr && JSON_NODE_HOLDS_OBJECT(root) ? json_node_get_object(root) : nullptr;
  // Both "healthy" and "checks" must be present; otherwise healthy and checks are left untouched.
  if (top == nullptr || !json_object_has_member(top, "healthy") ||
      !json_object_has_member(top, "checks")) {
    result = testing::AssertionFailure() << "not the report's form:\n" << json;
  } else {
    *healthy = json_object_get_boolean_member(top, "healthy");
    JsonArray* array = json_object_get_array_member(top, "checks");
    for (guint i = 0; i < json_array_get_length(array); ++i) {
      JsonObject* check = json_array_get_object_element(array, i);
      // Every member is checked, so when several are missing the failure names the last one.
      for (const char* member : {"topic", "status", "diagnosis"}) {
        if (!json_object_has_member(check, member)) {
          result = testing::AssertionFailure() << "check " << i << " has no " << member;
        }
      }
      // Stops before a check lacking a member would be read; checks gathered so far stay in the
      // vector.
      if (!result) break;
      // The check is kept even when its status or advice is wrong below, so the caller still sees
      // it.
      checks->push_back({json_object_get_string_member(check, "topic"),
                         json_object_get_string_member(check, "status"),
                         json_object_get_string_member(check, "diagnosis")});
      const std::string& status = checks->back().status;
      // Exactly three statuses are accepted; any other string fails the report but parsing goes
      // on.
      if (status != "ok" && status != "warn" && status != "fail") {
        result = testing::AssertionFailure() << "status " << status;
      }
      // What is wrong comes with what to do about it.
      if ((status == "ok") == json_object_has_member(check, "advice")) {
        result = testing::AssertionFailure() << "advice of " << checks->back().topic;
      }
    }
  }
  // Released on every path, failure included, since the result carries only copied text.
  g_object_unref(parser);
  return result;
}

// The machine as the doctor sees it, and how it is run there.
struct Machine {
  MachineTree tree;
  // Environment given to the doctor; MakeHealthy gives HOME the tree's home and maps the other two
  // variables to no value, and PcscdStopped later sets the socket name.
  std::map<std::string, std::optional<std::string>> env;
  // Put in front of the doctor's own arguments; empty on a healthy machine.
  std::vector<std::string> wrapper;  // the doctor runs through this command
  // Lets a Broken case, which only gets the Machine, reach the fixture's card control through the
  // lambdas set in SetUp.
  std::function<testing::AssertionResult()> pull_card;
  std::function<testing::AssertionResult(std::string_view)> swap_card;
};

class DoctorOnCardStack : public e2e::CardStackFixture {
 protected:
  void SetUp() override {
    CardStackFixture::SetUp();
    // Without a running card stack nothing below can work, so setup stops here.
    if (HasFatalFailure()) return;
    MakeHealthy();
    // The lambdas capture this, so they are valid only while the fixture lives, which covers every
    // test body.
    machine_.pull_card = [this] { return PullCard(); };
    machine_.swap_card = [this](std::string_view card) { return SwapTo(card); };
  }

  // A machine with everything in place: pcscd, the settings, Chromium and
  // Firefox from Debian's packages with the card host and its manifests
  // (written by the host program, as the package does), the plug-in.
  void MakeHealthy() {
    const MachineTree& tree = machine_.tree;
    tree.Program("/usr/sbin/pcscd");
    tree.Write(QVL_SETTINGS_PATH, ReadText(QVL_SAMPLE_SETTINGS));
    tree.Program("/usr/bin/chromium");
    tree.Program("/usr/bin/firefox-esr");
    tree.Program(kHost);
    tree.Program("/usr/lib/mozilla/plugins/npQVLATM.so");
    // Each browser's manifests are produced by the real host program into its folder under the
    // tree's root, with kHost as the host path they name.
    for (const auto& [browser, folder] :
         {std::pair{"chromium", "/etc/chromium/native-messaging-hosts"},
          std::pair{"firefox", "/usr/lib/mozilla/native-messaging-hosts"}}) {
      const ProgramRun written =
          RunProgram({QVL_BROWSER_HOST, "--write-manifests", tree.root() + folder, "--browser",
                      browser, "--host-path", kHost});
      // An assertion failure here only leaves MakeHealthy; SetUp still sets the card lambdas, but
      // the test is already failed.
      ASSERT_EQ(written.exit_status, 0) << written.err;
    }
    machine_.env = {{"HOME", machine_.tree.home()},
                    {"QVLATM_SETTINGS", std::nullopt},
                    {"PCSCLITE_CSOCK_NAME", std::nullopt}};
  }

  ProgramRun Doctor(bool json) {
    // The arguments are the wrapper, then the doctor with --root set to the tree, then --json when
    // asked, e.g. {private-world, without_readers, doctor, --root, root}.
    std::vector<std::string> argv = machine_.wrapper;
    for (const std::string& arg :
         {std::string(QVL_DOCTOR), std::string("--root"), machine_.tree.root()}) {
      argv.push_back(arg);
    }
    if (json) argv.emplace_back("--json");
    ProgramRun run = RunProgram(argv, machine_.env);
    // Every run, text or JSON, is checked on both output streams for every settings value, so each
    // test also covers the no-secret rule.
    for (const std::string& value : SettingsValues()) {
      EXPECT_EQ(run.out.find(value), std::string::npos) << "a settings value is shown";
      EXPECT_EQ(run.err.find(value), std::string::npos) << "a settings value is shown";
    }
    return run;
  }

  // The doctor's JSON report, of the documented form.
  struct Report {
    // Stays -1 only if never filled; JsonReport always sets it from the run.
    int exit_status = -1;
    bool healthy = false;
    std::vector<JsonCheck> checks;
  };
  Report JsonReport() {
    const ProgramRun run = Doctor(true);
    Report report{run.exit_status};
    // A malformed report is a non-fatal failure here; callers stop with ASSERT_FALSE(HasFailure())
    // before indexing checks.
    EXPECT_TRUE(ParseReport(run.out, &report.healthy, &report.checks)) << run.err;
    return report;
  }

  Machine machine_;
};

TEST_F(DoctorOnCardStack, HealthyMachineAndCard) {
  const ProgramRun text = Doctor(false);
  EXPECT_EQ(text.exit_status, 0) << text.out << text.err;
  // The text form prints one line per check, so the card line is sought as a whole, ATR included.
  EXPECT_NE(text.out.find("[ OK ] card: Virtual PCD 00 00: a FISC financial card (" +
                          std::string(kCardAtr)),
            std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("Healthy"), std::string::npos);

  const Report report = JsonReport();
  // Stops here when the report was malformed, so the indexing of checks below never runs on a
  // partial vector.
  ASSERT_FALSE(HasFailure());
  EXPECT_EQ(report.exit_status, 0);
  EXPECT_TRUE(report.healthy);
  const std::vector<JsonCheck>& checks = report.checks;
  std::vector<std::string> topics;
  for (const JsonCheck& check : checks) {
    topics.push_back(check.topic);
    EXPECT_EQ(check.status, "ok") << check.topic << ": " << check.diagnosis;
  }
  // vpcd offers two readers; the card is in the first.
  EXPECT_EQ(topics,
            (std::vector<std::string>{"pcscd", "readers", "card", "card", "settings", "Chromium",
                                      "Firefox", "NPAPI plug-in", "shared record", "cipher"}));
  // The indices follow the topic order above: 0 is pcscd, 1 the readers, 2 and 3 the card in each
  // reader.
  EXPECT_NE(checks[1].diagnosis.find("2 readers: Virtual PCD 00 00, Virtual PCD 00 01"),
            std::string::npos);
  // Position 0 means the diagnosis must begin with this text.
  EXPECT_EQ(checks[2].diagnosis.find("Virtual PCD 00 00: a FISC financial card (" +
                                     std::string(kCardAtr)),
            0u);
  EXPECT_EQ(checks[3].diagnosis, "Virtual PCD 00 01: no card in the reader");
  EXPECT_NE(checks[0].diagnosis.find("it runs as a daemon"), std::string::npos);

  // Two looks at the card, nothing but the application's SELECT each time.
  EXPECT_EQ(TakeCommands(), (std::vector<std::string>{kSelectApplication, kSelectApplication}));
}

TEST_F(DoctorOnCardStack, TellsSocketActivationBySystemd) {
  // A systemd runtime directory and an enabled pcscd.socket in the tree are what this case adds to
  // the healthy machine.
  machine_.tree.Write("/run/systemd/system/.keep", "");
  machine_.tree.Write("/etc/systemd/system/sockets.target.wants/pcscd.socket", "[Socket]\n");
  const Report report = JsonReport();
  // Guards the indexing below when the report has no checks.
  ASSERT_FALSE(report.checks.empty());
  EXPECT_EQ(report.checks[0].topic, "pcscd");
  EXPECT_NE(report.checks[0].diagnosis.find("socket activation through pcscd.socket"),
            std::string::npos)
      << report.checks[0].diagnosis;
}

// One broken machine: how to break it, the topic that must fail, and a phrase its diagnosis must
// hold.
struct Broken {
  const char* name;
  std::function<testing::AssertionResult(Machine&)> breaks;
  const char* topic;
  const char* phrase;  // in that topic's diagnosis
};
// Lets googletest print a case by its name instead of its bytes.
void PrintTo(const Broken& c, std::ostream* os) {
  *os << c.name;
}

// Each entry breaks the healthy machine in exactly one way; the test then requires that no other
// topic fails.
const Broken kBroken[] = {
    {"PcscdStopped",
     [](Machine& s) {
       // Points pcscd's socket at a path inside the tree that nothing listens on.
       s.env["PCSCLITE_CSOCK_NAME"] = s.tree.root() + "/run/pcscd/pcscd.comm";
       return testing::AssertionSuccess();
     },
     "pcscd", "pcscd is not running: nothing serves its socket"},
    {"NoReader",
     [](Machine& s) {
       // The doctor runs through the private-world script, given the without_readers directory.
       s.wrapper = {QVL_SOURCE_DIR "/scripts/private-world",
                    QVL_DOCTOR_TEST_DIR "/without_readers"};
       return testing::AssertionSuccess();
     },
     "readers", "pcscd sees no card reader"},
    {"NoCard", [](Machine& s) { return s.pull_card(); }, "card",
     "no card in the readers Virtual PCD 00 00, Virtual PCD 00 01"},
    {"NotAFiscCard", [](Machine& s) { return s.swap_card("no_application.ini"); }, "card",
     "not a FISC card: it has no FISC financial application (ATR 3B888001"},
    {"MalformedSettings",
     [](Machine& s) {
       std::string text = ReadText(QVL_SAMPLE_SETTINGS);
       // The +1 moves past the newline, so at is the position of the F of "FixedKey=".
       const size_t at = text.find("\nFixedKey=") + 1;
       // The replaced span runs from at to the next newline, so only that one line is rewritten,
       // with kFakeKey as its value.
       text.replace(at, text.find('\n', at) - at, std::string("FixedKey=") + kFakeKey);
       s.tree.Write(QVL_SETTINGS_PATH, text);
       return testing::AssertionSuccess();
     },
     "settings", "has problems: FixedKey is not 16 printable characters"},
    {"ManifestMissingForFirefox",
     [](Machine& s) {
       // Only the Firefox manifest is removed; Chromium's stays in place, so Chromium must not
       // fail.
       s.tree.Remove("/usr/lib/mozilla/native-messaging-hosts/quorvel.atm.json");
       return testing::AssertionSuccess();
     },
     "Firefox", "/usr/bin/firefox-esr: the host manifest is missing"},
    {"OnlyASnapBrowser",
     [](Machine& s) {
       // Removing /usr/bin removes both Debian browsers, leaving the snap Chromium as the only
       // browser; pcscd stays, as it is in /usr/sbin.
       s.tree.Remove("/usr/bin");
       s.tree.Program("/snap/bin/chromium");
       return testing::AssertionSuccess();
     },
     "Chromium (snap)", "a snap Chromium cannot start native messaging hosts"},
    {"SharedRecordOpenToOthers",
     [](Machine& s) {
       // The shared record is named after the effective user id and written with mode 0644.
       s.tree.Write("/dev/shm/FileMap." + std::to_string(geteuid()), "", 0644);
       return testing::AssertionSuccess();
     },
     "shared record", "has mode 0644 instead of 0600"},
};

class BrokenMachine : public DoctorOnCardStack, public testing::WithParamInterface<Broken> {};

TEST_P(BrokenMachine, IsDiagnosedAndNotHealthy) {
  const Broken& broken = GetParam();
  // Breaking can itself fail, when pulling or swapping the card fails, and then the test stops.
  ASSERT_TRUE(broken.breaks(machine_));

  const ProgramRun text = Doctor(false);
  // An exit status of 77 skips the case instead of failing it, with the doctor's error output as
  // the reason.
  if (text.exit_status == 77) GTEST_SKIP() << text.err;
  EXPECT_EQ(text.exit_status, 1) << text.out << text.err;
  EXPECT_NE(text.out.find(std::string("[FAIL] ") + broken.topic + ": "), std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find(broken.phrase), std::string::npos) << text.out;

  const Report report = JsonReport();
  ASSERT_FALSE(HasFailure());
  EXPECT_EQ(report.exit_status, 1);
  EXPECT_FALSE(report.healthy);
  const std::vector<JsonCheck>& checks = report.checks;
  // The case passes only if one check has the expected topic, the "fail" status and the phrase.
  const auto diagnosed = std::find_if(checks.begin(), checks.end(), [&](const JsonCheck& c) {
    return c.topic == broken.topic && c.status == "fail" &&
           c.diagnosis.find(broken.phrase) != std::string::npos;
  });
  EXPECT_NE(diagnosed, checks.end()) << broken.phrase;
  // Nothing else is wrong with the machine.
  for (const JsonCheck& check : checks) {
    // Checks sharing the broken topic are exempt, e.g. both "card" checks under NoCard; the other
    // topics may warn but not fail.
    if (check.topic != broken.topic) {
      EXPECT_NE(check.status, "fail") << check.diagnosis;
    }
  }
}

// Each case is named after its Broken name, so the cases show up as
// IsDiagnosedAndNotHealthy/PcscdStopped and so on.
INSTANTIATE_TEST_SUITE_P(Setups, BrokenMachine, testing::ValuesIn(kBroken),
                         [](const auto& c) { return std::string(c.param.name); });

}  // namespace
}  // namespace qvl::doctor_test
