// What the card trace shows of each exchange (the engine's rule), and the
// file it is written to.
#include "engine/card_trace.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>

#include "engine/card_commands.h"
#include "engine/card_link.h"
#include "machine_tree.h"
#include "platform/card_trace_file.h"
#include "scripted_session.h"
#include "trace_file_checks.h"

namespace qvl {
namespace {

// Keeps each exchange as the line TraceLine makes from it, so tests can compare lines without a
// file.
struct RecordingTrace : CardTrace {
  void Record(const TracedExchange& exchange) override { lines.push_back(TraceLine(exchange)); }
  std::vector<std::string> lines;
};

// A PIN that VerifyPin sends inside an 8-byte block. The test checks that neither the PIN nor the
// start of the block appears in the trace.
constexpr char kPin[] = "739146";
constexpr std::array<uint8_t, 8> kKey = {0x5A, 0x17, 0xC3, 0x9E, 0x42, 0x0B, 0xD8, 0x66};
// kKey as hex text, so the trace line can be searched for it.
constexpr char kKeyHex[] = "5A17C39E420BD866";
// A transfer's record: PCode, amount, accounts, server values.
constexpr char kRecord[] = "25000000000015000040000012345678008123450000040212345678";
// The record data of ComputeTac(kRecord, 32) as it appears on the wire.
constexpr char kRecordHex[] = "3235303030303030303030303135303030303430303030303132333435363738";

// The script gets wire, response and rc; the test then expects exactly line and none of secrets.
struct MaskCase {
  const char* name;
  std::function<void(const CardSession&)> exchange;
  std::string wire;      // the command as sent, hexadecimal
  const char* response;  // the card's answer, hexadecimal
  // The result the script returns for the transmit. It is non-zero only for the pulled card.
  int32_t rc;
  const char* line;                  // the trace line after its time
  // Strings that must not appear anywhere in the trace line.
  std::vector<const char*> secrets;  // never in the line
};
void PrintTo(const MaskCase& c, std::ostream* os) {
  *os << c.name;
}

// resp counts every answer byte and resp-data leaves out the two status bytes. For example, the
// 12-byte answer to select application gives resp=12 and <10 bytes masked>.
const MaskCase kMaskCases[] = {
    {"SelectApplicationShowsItsIdentifier",
     [](const CardSession& s) { ExchangeApdu(s, card_commands::kSelectApplication); },
     "00A4040008A00000017295000100",
     "6F0884064D5953454C459000",
     0,
     "rc=00000000 header=00A40400 data=A000000172950001 resp=12 resp-data=<10 bytes masked> "
     "sw=9000",
     {"6F0884064D5953454C45"}},
    {"SelectFileShowsItsIdentifier",
     [](const CardSession& s) { ExchangeApdu(s, card_commands::kSelectPinFile); },
     "00A402000200C2",
     "9000",
     0,
     "rc=00000000 header=00A40200 data=00C2 resp=2 resp-data=none sw=9000",
     {}},
    {"VerifyShowsTheLengthOfItsPinBlock",
     [](const CardSession& s) { ExchangeApdu(s, card_commands::VerifyPin(kPin)); },
     "0020001008739146FFFFFFFFFF",
     "6608",
     0,
     "rc=00000000 header=00200010 data=<8 bytes masked> resp=2 resp-data=none sw=6608",
     {kPin, "739146FF"}},
    {"SecretCommandWithTheSelectInstructionStaysMasked",
     [](const CardSession& s) {
       // Uses the select instruction, but because this is a SecretApdu its data must still be
       // masked.
       ExchangeApdu(s, SecretApdu{0x00, 0xA4, 0x04, 0x00, kKey});
     },
     "00A40400085A17C39E420BD866",
     "9000",
     0,
     "rc=00000000 header=00A40400 data=<8 bytes masked> resp=2 resp-data=none sw=9000",
     {kKeyHex}},
    {"CopyOfASecretCommandStaysSecret",
     [](const CardSession& s) {
       const SecretApdu secret = card_commands::AuthenticateKey(kKey);
       // After conversion to a plain Apdu, the copy must still be traced as secret.
       const Apdu copy = secret;
       ExchangeApdu(s, copy);
     },
     "00820020085A17C39E420BD866",
     "9000",
     0,
     "rc=00000000 header=00820020 data=<8 bytes masked> resp=2 resp-data=none sw=9000",
     {kKeyHex}},
    {"ComputeTacShowsTheLengthsOfRecordAndAnswer",
     [](const CardSession& s) { ExchangeApdu(s, card_commands::ComputeTac(kRecord, 32)); },
     (std::string("00E2108020") + kRecordHex + "00").c_str(),
     "303030303030343211223344556677889000",
     0,
     "rc=00000000 header=00E21080 data=<32 bytes masked> resp=18 resp-data=<16 bytes masked> "
     "sw=9000",
     {kRecordHex, "3030303030303432", "1122334455667788"}},
    {"ReadRecordHasNoDataAndAMaskedAnswer",
     [](const CardSession& s) { ExchangeApdu(s, card_commands::ReadRecord(3)); },
     "00B2030400",
     "0310303038313233343530303030303430319000",
     0,
     "rc=00000000 header=00B20304 data=none resp=20 resp-data=<18 bytes masked> sw=9000",
     {"30303831323334353030303030343031"}},
    {"NoAnswerFromAPulledCard",
     [](const CardSession& s) { ExchangeApdu(s, card_commands::kGetCardRandom); },
     "0086000008",
     "",
     static_cast<int32_t>(0x80100069),
     "rc=80100069 header=00860000 data=none resp=0 resp-data=none sw=none",
     {}},
    {"AnswerShorterThanAStatusWordIsNoAnswer",
     [](const CardSession& s) { ExchangeApdu(s, card_commands::kGetCardRandom); },
     "0086000008",
     "90",
     0,
     "rc=8010001F header=00860000 data=none resp=0 resp-data=none sw=none",
     {}},
};

class MaskingRule : public testing_support::ScriptedSessionTest,
                    public testing::WithParamInterface<MaskCase> {};

TEST_P(MaskingRule, ShowsOnlyWhatATraceMayShow) {
  const MaskCase& c = GetParam();
  // Scripts the one exchange the case expects, with its answer and result code.
  pcsc_.Apdu(c.wire, c.response, c.rc);
  RecordingTrace trace;
  // The trace is installed before the session connects. One line after the exchange shows that
  // connecting records nothing here.
  ports_.trace = &trace;
  const CardSession& session = ConnectedSession();
  c.exchange(session);
  ASSERT_EQ(trace.lines.size(), 1u);
  EXPECT_EQ(trace.lines[0], c.line);
  // Checks every secret of the case, not only the masked fields.
  for (const char* secret : c.secrets) {
    EXPECT_EQ(trace.lines[0].find(secret), std::string::npos) << secret;
  }
}

INSTANTIATE_TEST_SUITE_P(Exchanges, MaskingRule, testing::ValuesIn(kMaskCases),
                         [](const auto& c) { return std::string(c.param.name); });

class TracedSession : public testing_support::ScriptedSessionTest {};

// The exchanges of an operation are traced in order; with no card handle
// nothing reached the card and nothing is traced.
TEST_F(TracedSession, TracesEveryExchangeThatReachedTheCard) {
  // Apdu returns the script, so the two expected exchanges are chained in order.
  pcsc_.Apdu("00A40200021001", "9000").Apdu("00B2010400", "6A83");
  RecordingTrace trace;
  ports_.trace = &trace;
  CardSession& session = NewSession();
  // Without a card handle the call fails before reaching the card, and the two-line count below
  // shows it left no trace.
  EXPECT_NE(TransmitApdu(session, card_commands::kSelectBasicData), 0);  // no card yet
  // Once a card handle is set, the following exchanges go to the script.
  session.Card = 0x2002;
  EXPECT_EQ(TransmitApdu(session, card_commands::kSelectBasicData), 0);
  // The 6A83 answer makes RecordedExchange fail, but the exchange reached the card, so it is still
  // traced.
  EXPECT_NE(RecordedExchange(session, card_commands::ReadRecord(1)), 0);
  ASSERT_EQ(trace.lines.size(), 2u);
  EXPECT_NE(trace.lines[0].find("header=00A40200 data=1001"), std::string::npos);
  EXPECT_NE(trace.lines[1].find("header=00B20104 data=none resp=2 resp-data=none sw=6A83"),
            std::string::npos);
}

// ---- the trace file ----

class TraceFile : public testing::Test {
 protected:
  // Each test's files go under the root of its own MachineTree.
  std::string Path(const char* name) const { return tree_.root() + "/" + name; }
  static std::vector<std::string> Lines(const std::string& path) {
    return testing_support::FileLines(path);
  }

  doctor_test::MachineTree tree_;
};

TEST_F(TraceFile, IsCreatedPrivateAndAppendsOneTimedLinePerExchange) {
  const std::string path = Path("trace.log");
  // The same path is given twice to the shared helper, which checks that two exchanges append two
  // timed lines.
  testing_support::ExpectTwoTimedLinesAppended(path, path);
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // 07777 strips the file type bits and keeps the permission bits and the set-id and sticky bits,
  // so only owner read and write may remain.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

struct RefusedCase {
  const char* name;
  std::function<void(const std::string& path, const std::string& elsewhere)> plant;
};
void PrintTo(const RefusedCase& c, std::ostream* os) {
  *os << c.name;
}

const RefusedCase kRefusedCases[] = {
    {"LinkToAFile",
     [](const std::string& path, const std::string& elsewhere) {
       std::ofstream(elsewhere) << "kept\n";
       // A link to an existing file whose content must survive the refused open.
       std::filesystem::create_symlink(elsewhere, path);
     }},
    {"DanglingLink",
     [](const std::string& path, const std::string& elsewhere) {
       // elsewhere is never created, so opening through the link must not create it.
       std::filesystem::create_symlink(elsewhere, path);
     }},
    {"Folder",
     [](const std::string& path, const std::string&) { std::filesystem::create_directory(path); }},
    {"Fifo", [](const std::string& path, const std::string&) { mkfifo(path.c_str(), 0600); }},
};

class RefusedTrace : public TraceFile, public testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedTrace, IsNotOpenedAndWhatItPointsAtStaysAsItWas) {
  const std::string path = Path("trace.log");
  const std::string elsewhere = Path("elsewhere");
  // Puts something that is not a plain file at the trace path.
  GetParam().plant(path, elsewhere);
  std::string error;
  // Each refusal returns null and fills error.
  EXPECT_EQ(CardTraceFile::Open(path, &error), nullptr);
  EXPECT_FALSE(error.empty());
  // Nothing was made or written through the path.
  if (std::filesystem::exists(elsewhere)) {
    // Only the link-to-file case has elsewhere. If an open had created or written through a
    // dangling link, the file would exist without the single line "kept" and this check would
    // fail.
    EXPECT_EQ(Lines(elsewhere), std::vector<std::string>{"kept"});
  }
}

INSTANTIATE_TEST_SUITE_P(Plants, RefusedTrace, testing::ValuesIn(kRefusedCases),
                         [](const auto& c) { return std::string(c.param.name); });

TEST_F(TraceFile, FromTheEnvironmentOnlyWhenNamedAndSaidOnceByPathWhenRefused) {
  // With the variable unset, no trace is opened.
  unsetenv(kTraceEnv);
  EXPECT_EQ(OpenTraceFromEnvironment(), nullptr);

  const std::string path = Path("trace.log");
  // A dangling link at the named path, which Open refuses.
  std::filesystem::create_symlink(Path("elsewhere"), path);
  setenv(kTraceEnv, path.c_str(), 1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(OpenTraceFromEnvironment(), nullptr);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find(path), std::string::npos) << said;
  // A refused path produces exactly one line on stderr, and that line includes the path.
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;

  const std::string usable = Path("usable.log");
  setenv(kTraceEnv, usable.c_str(), 1);
  // A path that does not exist yet is created as a regular file.
  EXPECT_NE(OpenTraceFromEnvironment(), nullptr);
  EXPECT_TRUE(std::filesystem::is_regular_file(usable));
  // Cleared so the variable does not carry over into other tests.
  unsetenv(kTraceEnv);
}

}  // namespace
}  // namespace qvl
