// The virtual FISC card as a client sees it: bare pcsc-lite calls through
// the running pcscd to the emulator in "Virtual PCD 00 00", and the
// emulator's control socket. Needs scripts/card-stack start.
#include "card_stack.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <winscard.h>

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "sim_bytes.h"
#include "sim_control.h"

namespace {

using fisc_sim::Bytes;
using fisc_sim::FromHex;
using fisc_sim::ToHex;

// Ten seconds for pcscd to notice a card coming or going.
constexpr int kWaitMs = 10000;
const std::string kCards = QVL_TEST_CARDS_DIR;
// The card left in the reader between tests, reloaded by every SetUp and TearDown.
const std::string kDefaultCard = kCards + "/own_state4.ini";
const std::string kReader = fisc_sim::kDefaultReader;

// SELECT by name, needed before the files on a card whose application is not selected at power-on.
const char* kSelectApplication = "00A4040008A00000017295000100";
// SELECT of file 1001 by its id.
const char* kSelectBasic = "00A40200021001";
// VERIFY with an 8-byte block: digits, then F padding.
const char* kVerify1234 = "00200010081234FFFFFFFFFFFF";
const char* kVerify9999 = "00200010089999FFFFFFFFFFFF";

// The status word as the last four hex digits; shorter responses come back whole.
std::string Sw(const std::string& response) {
  return response.size() >= 4 ? response.substr(response.size() - 4) : response;
}

// Data bytes [start, start+count) of a response given as hex.
std::string DataHex(const std::string& response, size_t start, size_t count) {
  // Offsets count bytes, so both are doubled for the hex string; start 2 with count 8 takes hex
  // digits 4 to 19.
  return response.substr(start * 2, count * 2);
}

// Hex of the text's own bytes, for comparing records that hold ASCII.
std::string TextHex(const std::string& text) {
  return ToHex(Bytes(text.begin(), text.end()));
}

// One exclusive T=1 connection to the reader through pcscd.
class PcscCard {
 public:
  ~PcscCard() { Release(); }

  // Exclusive sharing keeps other pcscd clients off the card during a test. On failure the
  // pcsc-lite message goes to *error, and whatever was set up is left for Release.
  bool Connect(std::string* error) {
    LONG rv = SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &context_);
    if (rv == SCARD_S_SUCCESS) {
      rv = SCardConnect(context_, kReader.c_str(), SCARD_SHARE_EXCLUSIVE, SCARD_PROTOCOL_T1, &card_,
                        &protocol_);
    }
    if (rv != SCARD_S_SUCCESS) *error = pcsc_stringify_error(rv);
    return rv == SCARD_S_SUCCESS;
  }

  // A warm reset: the card starts a new power cycle.
  LONG Reset() {
    // SCARD_RESET_CARD resets the card while keeping the same handle.
    return SCardReconnect(card_, SCARD_SHARE_EXCLUSIVE, SCARD_PROTOCOL_T1, SCARD_RESET_CARD,
                          &protocol_);
  }

  // The response as hex (data and status word), or "" with *rv set when
  // the exchange itself failed.
  std::string Send(const std::string& command_hex, LONG* rv_out = nullptr) {
    // value() throws on a string that is not hex, so every command constant must be even-length
    // hex.
    Bytes command = FromHex(command_hex).value();
    BYTE response[272];
    DWORD length = sizeof(response);
    LONG rv = SCardTransmit(card_, SCARD_PCI_T1, command.data(), command.size(), nullptr, response,
                            &length);
    if (rv_out != nullptr) *rv_out = rv;
    if (rv != SCARD_S_SUCCESS) return "";
    // Data, then the two status bytes; a bare success gives "9000".
    return ToHex(std::span<const uint8_t>(response, length));
  }

  void Release() {
    // Zero handles mark nothing held, so Release may run repeatedly, also from the destructor.
    if (card_ != 0) SCardDisconnect(card_, SCARD_LEAVE_CARD);
    if (context_ != 0) SCardReleaseContext(context_);
    card_ = 0;
    context_ = 0;
  }

 private:
  SCARDCONTEXT context_ = 0;
  SCARDHANDLE card_ = 0;
  DWORD protocol_ = 0;
};

class CardStackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The card is shared with every other test on it, of any checkout.
    ASSERT_TRUE(slot_.Acquire(control_.socket_path()));
    // A failed ping means the stack is down, and every test stops here naming the command that
    // starts it.
    ASSERT_TRUE(control_.Ping()) << "the virtual card stack is not running (" << control_.error()
                                 << "); start it with: scripts/card-stack start build/<preset>";
    // Every test starts on the default card, freshly reloaded, with an empty log and a new
    // connection.
    UseCard(kDefaultCard);
  }

  void TearDown() override {
    // The exclusive connection is dropped before the card is put back or reloaded.
    card_.Release();
    // Leave the default card in the reader for whoever comes next.
    auto status = control_.Status();
    // A test that pulled the card leaves the reader empty: the default card goes back in, and
    // pcscd is given time to see it.
    if (status && !status->inserted) {
      control_.Insert(kDefaultCard);
      std::string error;
      fisc_sim::WaitForReader(kReader, true, kWaitMs, &error);
    }
    // Reloaded even when it stayed in, so tries, PIN and written records go back to the file's
    // values for the next test.
    control_.Reload(kDefaultCard);
    control_.ClearLog();
  }

  // A known card in the reader, fresh from its file, and a new connection.
  void UseCard(const std::string& card_file) {
    card_.Release();
    std::string error;
    auto status = control_.Status();
    ASSERT_TRUE(status) << control_.error();
    if (!status->inserted) {
      ASSERT_TRUE(control_.Insert()) << control_.error();
    }
    // The reload waits until pcscd reports the card present.
    ASSERT_TRUE(fisc_sim::WaitForReader(kReader, true, kWaitMs, &error)) << error;
    // Reload replaces the card's content from the file; the log cleared after it holds only this
    // test's commands.
    ASSERT_TRUE(control_.Reload(card_file)) << control_.error();
    ASSERT_TRUE(control_.ClearLog());
    ASSERT_TRUE(card_.Connect(&error)) << error;
  }

  fisc_sim::SimStatus Status() {
    auto status = control_.Status();
    EXPECT_TRUE(status) << control_.error();
    // A failed query has already failed the test; a default status lets the caller's comparisons
    // go on.
    return status.value_or(fisc_sim::SimStatus{});
  }

  qvl::e2e::CardSlotLock slot_;  // released last
  fisc_sim::SimControl control_;
  PcscCard card_;
};

// How each kind of card answers the connection sequence: whether SELECT 1001
// works before the application is selected, the issuer number, and the
// activation bytes the card session looks at.
struct ConnectCase {
  const char* card;
  bool selected_at_power_on;
  const char* issuer;
  const char* activation_check;  // A: 0002 record 1 bytes 2-5; B: 1001 record 2 byte 20
};

// Names the case by its card file in gtest output instead of a byte dump.
void PrintTo(const ConnectCase& c, std::ostream* out) {
  *out << c.card;
}

class ConnectSequenceTest : public CardStackTest,
                            public ::testing::WithParamInterface<ConnectCase> {};

TEST_P(ConnectSequenceTest, AnswersBranchByPowerOnSelection) {
  const ConnectCase& c = GetParam();
  UseCard(kCards + "/" + c.card);
  // A reset starts the power cycle whose selection decides the branch.
  ASSERT_EQ(card_.Reset(), SCARD_S_SUCCESS);
  // 6A82, file not found, is the answer until the application is selected.
  std::string first = card_.Send(kSelectBasic);
  if (c.selected_at_power_on) {
    EXPECT_EQ(first, "9000");
    // Bytes 2 to 9 of record 1 hold the issuer number as ASCII, after the two header bytes.
    EXPECT_EQ(DataHex(card_.Send("00B2010400"), 2, 8), TextHex(c.issuer));
    ASSERT_EQ(card_.Send("00A40200020002"), "9000");
    // On this branch the check is bytes 2 to 5 of record 1 in file 0002.
    EXPECT_EQ(DataHex(card_.Send("00B2010400"), 2, 4), c.activation_check);
  } else {
    // Not selected at power-on: the file is reachable only after SELECT by name.
    EXPECT_EQ(first, "6A82");
    ASSERT_EQ(card_.Send(kSelectApplication), "9000");
    ASSERT_EQ(card_.Send(kSelectBasic), "9000");
    EXPECT_EQ(DataHex(card_.Send("00B2010400"), 2, 8), TextHex(c.issuer));
    // On this branch the check is byte 20 of record 2 in file 1001 instead.
    EXPECT_EQ(DataHex(card_.Send("00B2020400"), 20, 1), c.activation_check);
  }
}

INSTANTIATE_TEST_SUITE_P(
    CardKinds, ConnectSequenceTest,
    ::testing::Values(ConnectCase{"own_state1.ini", true, "00812345", "00000000"},
                      ConnectCase{"own_state2.ini", false, "00812345", "E5"},
                      ConnectCase{"own_state3.ini", true, "00812345", "20240315"},
                      ConnectCase{"own_state4.ini", false, "00812345", "D6"},
                      ConnectCase{"other_bank.ini", false, "00400000", "00"}),
    [](const auto& test_info) {
      // The case's test name is the card file without its extension, for example own_state2.
      std::string name = test_info.param.card;
      return name.substr(0, name.find('.'));
    });

TEST_F(CardStackTest, CardWithoutApplicationRefusesItsSelection) {
  UseCard(kCards + "/no_application.ini");
  // Without the application, neither it nor its files can be selected.
  EXPECT_EQ(card_.Send(kSelectApplication), "6A82");
  EXPECT_EQ(card_.Send(kSelectBasic), "6A82");
}

TEST_F(CardStackTest, ResetForgetsSelectionAndVerification) {
  ASSERT_EQ(card_.Send(kSelectApplication), "9000");
  ASSERT_EQ(card_.Send(kVerify1234), "9000");
  ASSERT_EQ(card_.Reset(), SCARD_S_SUCCESS);
  // The reset dropped the selection, so the file is not found again.
  EXPECT_EQ(card_.Send(kSelectBasic), "6A82");
  ASSERT_EQ(card_.Send(kSelectApplication), "9000");
  // A TAC request after the reset gets 6610, the answer of a card that wants the PIN first; the
  // verification is gone with the reset.
  EXPECT_EQ(card_.Send("00E210800431323334"
                       "00"),
            "6610");
  EXPECT_FALSE(Status().pin_verified);
}

// Record contents at their offsets, on the cards made for the edge cases.
struct RecordCase {
  const char* card;
  const char* file;
  int record;
  size_t start;
  std::string expected;  // hex of the data bytes from start
  // Any other status word means the read must be refused with exactly that answer and no data.
  std::string sw = "9000";
};

// Expected bytes given as text and compared as their ASCII hex.
RecordCase Text(const char* card, const char* file, int record, size_t start,
                const std::string& text) {
  return {card, file, record, start, TextHex(text)};
}

RecordCase Raw(const char* card, const char* file, int record, size_t start, const char* hex) {
  return {card, file, record, start, hex};
}

// Only the status word is expected, with no data.
RecordCase Refused(const char* card, const char* file, int record, const char* sw) {
  return {card, file, record, 0, "", sw};
}

void PrintTo(const RecordCase& c, std::ostream* out) {
  *out << c.card << " file " << c.file << " record " << c.record;
}

class RecordContentTest : public CardStackTest, public ::testing::WithParamInterface<RecordCase> {};

TEST_P(RecordContentTest, ReadsRecordBytes) {
  const RecordCase& c = GetParam();
  UseCard(kCards + "/" + c.card);
  ASSERT_EQ(card_.Send(kSelectApplication), "9000");
  // File ids are four hex digits after a SELECT with Lc 2.
  ASSERT_EQ(card_.Send(std::string("00A4020002") + c.file), "9000");
  char read[16];
  // READ RECORD with the record number in P1, P2 04 and Le 00; record 10 gives 00B20A0400.
  std::snprintf(read, sizeof(read), "00B2%02X0400", c.record);
  std::string response = card_.Send(read);
  if (c.sw != "9000") {
    EXPECT_EQ(response, c.sw);
  } else {
    EXPECT_EQ(Sw(response), "9000");
    // Only as many data bytes as expected are compared, starting at start.
    EXPECT_EQ(DataHex(response, c.start, c.expected.size() / 2), c.expected);
  }
}

INSTANTIATE_TEST_SUITE_P(
    EdgeCards, RecordContentTest,
    ::testing::Values(
        // An account in record 3, spaces in record 4 and the last record.
        Text("account_record3_only.ini", "1001", 3, 2, "0081234500000701"),
        Text("account_record3_only.ini", "1001", 4, 2, std::string(16, ' ')),
        Text("account_record3_only.ini", "1001", 10, 2, std::string(16, ' ')),
        Refused("account_record3_only.ini", "1001", 11, "6A83"),
        Text("account_after_zeros.ini", "1001", 3, 2, "0000000000000000"),
        Text("account_after_zeros.ini", "1001", 4, 2, "0081234500000802"),
        // 13 digits then three zero bytes; the byte after the field is no zero.
        Raw("account_13_digits.ini", "1001", 3, 2, "31323334353637383930313233000000A5"),
        Text("account_spaces_zeros.ini", "1001", 3, 2, "        00000000"),
        Text("inbound_2_and_5.ini", "1002", 1, 2, std::string(24, ' ')),
        Text("inbound_2_and_5.ini", "1002", 2, 2, "004000000040000011110002"),
        Text("inbound_2_and_5.ini", "1002", 5, 2, "007000000070000011110005"),
        Text("inbound_2_and_5.ini", "1002", 7, 10, "0000000000000000"),
        Raw("inbound_2_and_5.ini", "1002", 8, 10, "00000000000000000000000000000000"),
        Refused("inbound_2_and_5.ini", "1002", 9, "6A83"),
        // Too few records in each file: the header of the last one, then none.
        Raw("short_files.ini", "1001", 7, 0, "071E"), Refused("short_files.ini", "1001", 8, "6A83"),
        Raw("short_files.ini", "1002", 4, 0, "041E"), Refused("short_files.ini", "1002", 5, "6A83"),
        Raw("short_files.ini", "1080", 6, 0, "0612"), Refused("short_files.ini", "1080", 7, "6A83"),
        // Log records: 20 bytes each, ten of them.
        Raw("own_state4.ini", "1080", 10, 0, "0A12A0A1A2A3A4A5A6A7A8A9AAABACADAEAFB0B1"),
        Refused("own_state4.ini", "1080", 11, "6A83"),
        // The PIN file is never readable.
        Refused("own_state4.ini", "00C2", 1, "6982")),
    [](const auto& test_info) {
      // Names join card, file and record, as in short_files_1001_8, which keeps each case's name
      // distinct.
      std::string card = test_info.param.card;
      return card.substr(0, card.find('.')) + "_" + test_info.param.file + "_" +
             std::to_string(test_info.param.record);
    });

TEST_F(CardStackTest, ReadBinaryGivesCardNumberOfSelectedFile) {
  // READ BINARY with no file selected gets 6986, no current file.
  EXPECT_EQ(card_.Send("00B0000010"), "6986");  // no file selected yet
  ASSERT_EQ(card_.Send(kSelectApplication), "9000");
  ASSERT_EQ(card_.Send(kSelectBasic), "9000");
  // Sixteen bytes of card number, then 9000.
  EXPECT_EQ(card_.Send("00B0000010"), "008123450000000400000000000000049000");
  // Offset 0E, two bytes: the last two bytes of the same number.
  EXPECT_EQ(card_.Send("00B0000E02"), "00049000");
  ASSERT_EQ(card_.Send("00A40200021080"), "9000");
  // With the log file selected, READ BINARY still gives the same card number.
  EXPECT_EQ(card_.Send("00B0000010"), "008123450000000400000000000000049000");
}

TEST_F(CardStackTest, MalformedCommandsGetIsoStatusWords) {
  ASSERT_EQ(card_.Send(kSelectApplication), "9000");
  EXPECT_EQ(card_.Send("00A4020002100100FF"), "6700");  // Lc longer than the data
  // An instruction the card does not know gets 6D00; the class 90 below gets 6E00.
  EXPECT_EQ(card_.Send("00CA000000"), "6D00");
  EXPECT_EQ(card_.Send("90B2010400"), "6E00");
  // An unknown file id is not found.
  EXPECT_EQ(card_.Send("00A40200021234"), "6A82");
  EXPECT_EQ(card_.Send("00B2010400"), "6986");  // no current file
  ASSERT_EQ(card_.Send(kSelectBasic), "9000");
  // P2 0C is no valid record reference, so the card answers 6A86.
  EXPECT_EQ(card_.Send("00B2010C00"), "6A86");
}

// VERIFY steps against a card with three tries: the counter, the lock, and
// a right PIN restoring the counter before the lock.
TEST_F(CardStackTest, VerifyCountsTriesAndLocks) {
  ASSERT_EQ(card_.Send(kSelectApplication), "9000");
  struct Step {
    const char* command;
    const char* sw;
    int tries_after;
    bool verified_after;
  };
  // Wrong PINs answer 6608 and cost a try each; the right one restores all three. The third wrong
  // one in a row locks the card (6620), after which even 1234 is refused.
  const Step steps[] = {
      {kVerify9999, "6608", 2, false}, {kVerify1234, "9000", 3, true},
      {kVerify9999, "6608", 2, false}, {kVerify9999, "6608", 1, false},
      {kVerify9999, "6620", 0, false}, {kVerify1234, "6620", 0, false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.command);
    EXPECT_EQ(card_.Send(step.command), step.sw);
    fisc_sim::SimStatus status = Status();
    EXPECT_EQ(status.pin_tries, step.tries_after);
    EXPECT_EQ(status.pin_verified, step.verified_after);
  }
  // A locked card refuses what needs the PIN.
  EXPECT_EQ(card_.Send("00E21080043132333400"), "6620");
}

TEST_F(CardStackTest, PinBlockIsDigitsThenFPadding) {
  ASSERT_EQ(card_.Send(kSelectApplication), "9000");
  // The card compares whole blocks: a short PIN or a non-F padding nibble is just a wrong PIN, and
  // Lc 7 is a wrong length.
  EXPECT_EQ(card_.Send("0020001008123FFFFFFFFFFFFF"), "6608");  // "123"
  EXPECT_EQ(card_.Send("00200010081234F0FFFFFFFFFF"), "6608");  // wrong padding
  EXPECT_EQ(card_.Send("0020001007"
                       "1234FFFFFFFFFF"),
            "6700");
  EXPECT_EQ(card_.Send(kVerify1234), "9000");
}

TEST_F(CardStackTest, WritePinNeedsVerificationAndReplacesPin) {
  ASSERT_EQ(card_.Send(kSelectApplication), "9000");
  // The PIN file must be current for WRITE to reach it.
  ASSERT_EQ(card_.Send("00A402000200C2"), "9000");
  const std::string write_5678 = "00D20104085678FFFFFFFFFFFF";
  // Without a verified PIN, the write gets the PIN-needed answer.
  EXPECT_EQ(card_.Send(write_5678), "6610");
  ASSERT_EQ(card_.Send(kVerify1234), "9000");
  EXPECT_EQ(card_.Send(write_5678), "9000");
  // After the write the old PIN is wrong and only 5678 opens the card.
  EXPECT_EQ(card_.Send(kVerify1234), "6608");
  EXPECT_EQ(card_.Send("00200010085678FFFFFFFFFFFF"), "9000");
}

// CBC-MAC written out block by block, as a check of the card's TAC.
std::string ExpectedTac(const std::string& key_hex, const std::string& seq,
                        const std::string& record) {
  // The MAC covers the sequence number text followed by the record text.
  Bytes message(seq.begin(), seq.end());
  message.insert(message.end(), record.begin(), record.end());
  // 0x80 then zeros up to a multiple of 16; 8 plus 80 bytes and the marker make 89, padded to 96,
  // six blocks.
  message.push_back(0x80);
  while (message.size() % 16 != 0) message.push_back(0);
  Bytes key = FromHex(key_hex).value();
  // Zero IV; each block is XORed into the chain and encrypted alone with AES-128 in ECB, which
  // done in a row is CBC.
  uint8_t chain[16] = {};
  for (size_t offset = 0; offset < message.size(); offset += 16) {
    uint8_t block[16];
    for (int i = 0; i < 16; ++i) block[i] = chain[i] ^ message[offset + i];
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int length = 0;
    EVP_EncryptInit_ex(ctx, EVP_aes_128_ecb(), nullptr, key.data(), nullptr);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EVP_EncryptUpdate(ctx, chain, &length, block, 16);
    EVP_CIPHER_CTX_free(ctx);
  }
  // The TAC is the first 8 bytes of the last chained block.
  return ToHex(std::span<const uint8_t>(chain, 8));
}

TEST_F(CardStackTest, ComputeTacLayoutSequenceAndMac) {
  ASSERT_EQ(card_.Send(kSelectApplication), "9000");
  const std::string record = std::string("2581") + "00000000015000" + "0081234500000402" +
                             "0081234500000401" + "12345678" + "ABCDEFGH" + "20240315101010";
  ASSERT_EQ(record.size(), 80u);
  // Lc 50 is the 80-byte record; Le 00 follows it.
  const std::string command = "00E2108050" + TextHex(record) + "00";
  EXPECT_EQ(card_.Send(command), "6610");  // the default card needs the PIN first
  ASSERT_EQ(card_.Send(kVerify1234), "9000");

  const std::string key = "2B7E151628AED2A6ABF7158809CF4F3C";  // of own_state4.ini
  // Two computations in a row must report consecutive sequence numbers, and the control status
  // must follow them.
  for (const char* seq : {"00000042", "00000043"}) {
    SCOPED_TRACE(seq);
    std::string response = card_.Send(command);
    // 19 data bytes plus the status word, in hex digits.
    ASSERT_EQ(response.size(), (19u + 2u) * 2);
    EXPECT_EQ(Sw(response), "9000");
    // Bytes 1 to 8 carry the sequence number as ASCII, and bytes 11 to 18 the MAC.
    EXPECT_EQ(DataHex(response, 1, 8), TextHex(seq));
    EXPECT_EQ(DataHex(response, 11, 8), ExpectedTac(key, seq, record));
    EXPECT_EQ(Status().icc_seq_no, seq);
  }
  // P2 81 with a data field after Lc 00 is refused on length.
  EXPECT_EQ(card_.Send("00E2108100"
                       "0431323334"
                       "00"),
            "6700");
  // With a correct length, P2 81 is still refused as an invalid P1-P2.
  EXPECT_EQ(card_.Send("00E21081043132333400"), "6A86");
}

TEST_F(CardStackTest, CardAwaitingActivationComputesTacWithoutPin) {
  UseCard(kCards + "/own_state1.ini");
  // own_state1 needs neither SELECT nor VERIFY for this; its sequence starts at 00000001.
  std::string response = card_.Send("00E21080043132333400");
  EXPECT_EQ(Sw(response), "9000");
  EXPECT_EQ(DataHex(response, 1, 8), TextHex("00000001"));
}

TEST_F(CardStackTest, RandomNumberIsFreshAndReported) {
  ASSERT_EQ(card_.Send(kSelectApplication), "9000");
  // GET CHALLENGE for 8 bytes: 16 hex digits of data and 4 of status, 20 in all.
  std::string first = card_.Send("0086000008");
  std::string second = card_.Send("0086000008");
  ASSERT_EQ(first.size(), 20u);
  EXPECT_EQ(Sw(first), "9000");
  EXPECT_NE(first, second);
  // The status reports the most recent number, that is, the second one.
  EXPECT_EQ(Status().last_random, DataHex(second, 0, 8));
}

TEST_F(CardStackTest, RecordWritesNeedKeyAuthentication) {
  ASSERT_EQ(card_.Send(kSelectApplication), "9000");
  ASSERT_EQ(card_.Send(kSelectBasic), "9000");
  // The data of record 2 from byte 2, 30 bytes; byte 18 of this copy is record byte 20, set to E5
  // below.
  std::string remark = DataHex(card_.Send("00B2020400"), 2, 30);
  remark.replace(18 * 2, 2, "E5");
  const std::string write_remark = "00D202041E" + remark;
  // Without key authentication, a record write gets 6982.
  EXPECT_EQ(card_.Send(write_remark), "6982");
  // EXTERNAL AUTHENTICATE with a wrong block answers 6602 and leaves the card unauthenticated.
  EXPECT_EQ(card_.Send("0082002008FFFFFFFFFFFFFFFF"), "6602");
  EXPECT_FALSE(Status().key_authenticated);
  ASSERT_EQ(card_.Send("00820020081122334455667788"), "9000");
  EXPECT_EQ(card_.Send(write_remark), "9000");
  EXPECT_EQ(DataHex(card_.Send("00B2020400"), 20, 1), "E5");
  ASSERT_EQ(card_.Send("00A40200020002"), "9000");
  // Writes 20250101 into record 1 of 0002; the control socket shows it with its header 01 04.
  EXPECT_EQ(card_.Send("00D201040420250101"), "9000");
  EXPECT_EQ(control_.ReadRecord(0x0002, 1).value_or(""), "010420250101");
  // Not even the control socket reads the PIN file.
  EXPECT_FALSE(control_.ReadRecord(0x00C2, 1).has_value());
}

TEST_F(CardStackTest, PulledCardIsGoneAndComesBackWithItsState) {
  ASSERT_EQ(card_.Send(kSelectApplication), "9000");
  // A wrong PIN before the pull, to show that the try counter survives it.
  ASSERT_EQ(card_.Send(kVerify9999), "6608");
  ASSERT_TRUE(control_.Pull()) << control_.error();
  std::string error;
  ASSERT_TRUE(fisc_sim::WaitForReader(kReader, false, kWaitMs, &error)) << error;
  LONG rv = SCARD_S_SUCCESS;
  // The exchange itself fails, so Send returns "" and hands back the pcsc error.
  EXPECT_EQ(card_.Send("00B2010400", &rv), "");
  EXPECT_NE(rv, SCARD_S_SUCCESS);
  EXPECT_FALSE(Status().linked);

  ASSERT_TRUE(control_.Insert()) << control_.error();
  ASSERT_TRUE(fisc_sim::WaitForReader(kReader, true, kWaitMs, &error)) << error;
  // The old handle belongs to the pulled card, so a new connection is made.
  card_.Release();
  ASSERT_TRUE(card_.Connect(&error)) << error;
  // A fresh insertion starts unselected; the try counter is the card's own.
  EXPECT_EQ(card_.Send(kSelectBasic), "6A82");
  // Three tries less the one lost before the pull.
  EXPECT_EQ(Status().pin_tries, 2);
}

TEST_F(CardStackTest, AnotherCardGoesIn) {
  // Insert is refused while a card is still in.
  EXPECT_FALSE(control_.Insert(kCards + "/other_bank.ini"));  // a card is still in
  std::string error;
  card_.Release();
  ASSERT_TRUE(fisc_sim::SwapCard(control_, kReader, kCards + "/other_bank.ini", kWaitMs, &error))
      << error;
  ASSERT_TRUE(card_.Connect(&error)) << error;
  ASSERT_EQ(card_.Send(kSelectApplication), "9000");
  ASSERT_EQ(card_.Send(kSelectBasic), "9000");
  // The other bank's card number, then 9000.
  EXPECT_EQ(card_.Send("00B0000010"), "004000000000000500000000000000059000");
  EXPECT_EQ(Status().card_file, kCards + "/other_bank.ini");
}

// The second-generation reader: what reaches the card when its user
// completes or cancels a PIN template.
struct TemplateCase {
  const char* name;
  const char* command;
  const char* reader_fields;
  const char* sw;
  bool verified_after;
  int tries_after;
};

void PrintTo(const TemplateCase& c, std::ostream* out) {
  *out << c.name;
}

class ReaderTemplateTest : public CardStackTest,
                           public ::testing::WithParamInterface<TemplateCase> {};

TEST_P(ReaderTemplateTest, UserAtReaderDecides) {
  const TemplateCase& c = GetParam();
  ASSERT_EQ(card_.Send(kSelectApplication), "9000");
  // Scripts the reader's user before the command reaches the reader.
  ASSERT_TRUE(control_.Request(std::string("reader ") + c.reader_fields)) << control_.error();
  EXPECT_EQ(Sw(card_.Send(c.command)), c.sw);
  fisc_sim::SimStatus status = Status();
  EXPECT_EQ(status.pin_verified, c.verified_after);
  EXPECT_EQ(status.pin_tries, c.tries_after);
  // The log holds the template as sent, not what the reader made of it.
  auto log = control_.Log();
  // Two entries: the SELECT and the template.
  ASSERT_TRUE(log && log->size() == 2);
  EXPECT_EQ(log->back().command, c.command);
  EXPECT_EQ(Sw(log->back().response), c.sw);
}

INSTANTIATE_TEST_SUITE_P(
    Templates, ReaderTemplateTest,
    ::testing::Values(
        TemplateCase{"full_template",
                     "00200010"
                     "08FFFFFFFFFFFFFFFF",
                     "action=complete pin=1234", "9000", true, 3},
        TemplateCase{"short_template", "80200010", "action=complete pin=1234", "9000", true, 3},
        TemplateCase{"wrong_pad_pin", "80200010", "action=complete pin=4321", "6608", false, 2},
        TemplateCase{"cancelled",
                     "00200010"
                     "08FFFFFFFFFFFFFFFF",
                     "action=cancel", "69F0", false, 3},
        // Transactions go straight to the card unless the reader's user confirms them.
        TemplateCase{"transaction_not_confirmed", "00E21080043132333400", "action=cancel confirm=0",
                     "6610", false, 3},
        TemplateCase{"transaction_confirmed", "00E21080043132333400",
                     "action=complete pin=1234 confirm=1", "9000", true, 3},
        TemplateCase{"transaction_cancelled", "00E21080043132333400", "action=cancel confirm=1",
                     "69F0", false, 3}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

TEST_F(CardStackTest, ChangeTemplateWritesPadNewPin) {
  ASSERT_EQ(card_.Send(kSelectApplication), "9000");
  ASSERT_EQ(card_.Send("00A402000200C2"), "9000");
  // The reader's user enters 1234 and then the new PIN 24680 on the pad.
  ASSERT_TRUE(control_.Request("reader action=complete pin=1234 newpin=24680"));
  EXPECT_EQ(card_.Send("00200010"
                       "08F0F0F0F0F0F0F0F0"),
            "9000");
  // Afterwards 1234 is wrong, and 24680 with F padding opens the card.
  EXPECT_EQ(card_.Send(kVerify1234), "6608");
  EXPECT_EQ(card_.Send("002000100824680FFFFFFFFFFF"), "9000");
}

TEST_F(CardStackTest, ReaderAnswersAfterUsersDelay) {
  ASSERT_EQ(card_.Send(kSelectApplication), "9000");
  fisc_sim::ReaderUser user;
  user.pad_pin = "1234";
  // The reader's user takes 150 ms before answering a template.
  user.delay_ms = 150;
  ASSERT_TRUE(control_.SetReaderUser(user)) << control_.error();
  EXPECT_EQ(Status().reader.delay_ms, 150);
  auto start = std::chrono::steady_clock::now();
  // The short template answers only after the delay.
  EXPECT_EQ(card_.Send("80200010"), "9000");
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
  // Commands that are no template do not wait.
  EXPECT_EQ(card_.Send(kSelectBasic), "9000");
}

TEST_F(CardStackTest, LogHoldsEveryCommandUntilCleared) {
  const std::vector<std::string> commands = {kSelectApplication, kSelectBasic, "00B2010400",
                                             "00B0000010", kVerify9999};
  // Responses are not checked as they come; the log holds them.
  for (const std::string& command : commands) card_.Send(command);
  auto log = control_.Log();
  ASSERT_TRUE(log) << control_.error();
  ASSERT_EQ(log->size(), commands.size());
  for (size_t i = 0; i < commands.size(); ++i) EXPECT_EQ((*log)[i].command, commands[i]);
  EXPECT_EQ((*log)[1].response, "9000");
  EXPECT_EQ((*log)[4].response, "6608");
  // The count matches the five commands sent since SetUp cleared the log.
  EXPECT_EQ(Status().apdu_count, 5);
  ASSERT_TRUE(control_.ClearLog());
  EXPECT_TRUE(control_.Log().value().empty());
}

TEST_F(CardStackTest, ControlRefusesBadRequests) {
  EXPECT_FALSE(control_.Request("reader delay=soon"));
  EXPECT_FALSE(control_.Request("reader pin=12ab"));
  EXPECT_FALSE(control_.Request("fly"));
  EXPECT_FALSE(control_.Reload(kCards + "/missing.ini"));
  // Record 11 lies past the default card's ten records, so the read is refused.
  EXPECT_FALSE(control_.ReadRecord(0x1001, 11));
  // A refused reload keeps the card as it was.
  EXPECT_EQ(Status().card_file, kDefaultCard);
}

}  // namespace
