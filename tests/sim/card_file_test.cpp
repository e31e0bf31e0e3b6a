// Card files: what the virtual card is built from, and the mistakes in a
// test card that must be refused rather than silently defaulted.
#include "card_file.h"

#include <gtest/gtest.h>

namespace {

using fisc_sim::CardImage;
using fisc_sim::ElementaryFile;
using fisc_sim::FromHex;
using fisc_sim::ParseCardFile;
using fisc_sim::ToHex;

// Looks a file up by id; a missing one adds a failure and returns a shared empty file so the test
// goes on reporting.
const ElementaryFile& File(const CardImage& card, uint16_t id) {
  for (const ElementaryFile& file : card.files) {
    if (file.id == id) return file;
  }
  static const ElementaryFile kNone;
  ADD_FAILURE() << "no file " << id;
  return kNone;
}

CardImage Parse(const std::string& text) {
  std::string error;
  auto card = ParseCardFile(text, &error);
  EXPECT_TRUE(card) << error;
  // A refused parse has already failed the test; an empty CardImage keeps the remaining checks
  // running.
  return card.value_or(CardImage{});
}

TEST(CardFileTest, PinBlockIsDigitsThenF) {
  // The block is 8 bytes: the digits as nibbles, then F nibbles. Sixteen digits fill it with no
  // padding, and no digits give all F.
  EXPECT_EQ(ToHex(fisc_sim::PinBlock("1234")), "1234FFFFFFFFFFFF");
  EXPECT_EQ(ToHex(fisc_sim::PinBlock("12345")), "12345FFFFFFFFFFF");
  EXPECT_EQ(ToHex(fisc_sim::PinBlock("")), "FFFFFFFFFFFFFFFF");
  EXPECT_EQ(ToHex(fisc_sim::PinBlock("1234567890123456")), "1234567890123456");
}

TEST(CardFileTest, EmptyFileGivesCompleteCard) {
  // A bare [Card] group gets every default: ten records in 1001 and 1080, eight in 1002, one in
  // 0002, and PIN 1234 with three tries.
  CardImage card = Parse("[Card]\n");
  EXPECT_EQ(File(card, 0x1001).records.size(), 10u);
  EXPECT_EQ(File(card, 0x1002).records.size(), 8u);
  EXPECT_EQ(File(card, 0x1080).records.size(), 10u);
  EXPECT_EQ(File(card, 0x0002).records.size(), 1u);
  // Two header bytes, then the PIN block of the default 1234.
  EXPECT_EQ(ToHex(File(card, 0x00C2).records[0]), "01081234FFFFFFFFFFFF");
  EXPECT_EQ(card.pin_tries, 3);
  EXPECT_TRUE(card.tac_needs_pin);
  EXPECT_EQ(card.reader.pad_pin, "1234");
  // T=1 ATR with a correct check byte.
  uint8_t tck = 0;
  // The check byte is the XOR of every byte after TS, so XORing all of them, the check byte
  // included, gives zero.
  for (size_t i = 1; i < card.atr.size(); ++i) tck ^= card.atr[i];
  EXPECT_EQ(tck, 0);
}

// The ActivationState shortcut stands for the power-on selection and the
// activation bytes; explicit keys win over it.
TEST(CardFileTest, ActivationStateSetsItsBytes) {
  struct Case {
    int state;
    bool selected;
    const char* activation_byte;
    const char* mark;
  } cases[] = {{1, true, "00", "00000000"},
               {2, false, "E5", "00000000"},
               {3, true, "00", "20240315"},
               {4, false, "D6", "20240315"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    // States 1 and 3 are selected at power-on with activation byte 00, and 2 and 4 are not; 3 and
    // 4 carry the mark 20240315 in file 0002.
    CardImage card = Parse("[Card]\nActivationState=" + std::to_string(c.state) + "\n");
    EXPECT_EQ(card.application_selected_at_power_on, c.selected);
    // Byte 20 of record 2 of file 1001; hex doubles offsets, so 2*20 picks its two digits.
    EXPECT_EQ(ToHex(File(card, 0x1001).records[1]).substr(2 * 20, 2), c.activation_byte);
    // substr(4) skips the record's two header bytes.
    EXPECT_EQ(ToHex(File(card, 0x0002).records[0]).substr(4), c.mark);
  }
  CardImage card =
      Parse("[Card]\nActivationState=2\nAppSelectedAtPowerOn=true\n[Basic]\nActivationByte=D4\n");
  EXPECT_TRUE(card.application_selected_at_power_on);
  EXPECT_EQ(File(card, 0x1001).records[1][20], 0xD4);
}

TEST(CardFileTest, FieldsRecordsAndOverrides) {
  CardImage card = Parse(
      "[Card]\nCardNo=0102030405060708090A0B0C0D0E0F10\nPin=987654\nTriesLeft=1\n"
      "[Basic]\nIssuerBankNo=00812345\nAccount1=\\s\\s12\nRecords=12\n"
      "[Inbound]\nRecords=3\nRecord2=hex:0203AABBCC\n"
      "[Log]\nRecord4=\nBinary=hex:CAFE\n");
  const ElementaryFile& basic = File(card, 0x1001);
  ASSERT_EQ(basic.records.size(), 12u);
  // Header 01 1E (record 1, 30 bytes), then IssuerBankNo as ASCII.
  EXPECT_EQ(ToHex(basic.records[0]).substr(0, 20), "011E3030383132333435");
  // Leading blanks kept, the rest of the field zero bytes, filler after it.
  EXPECT_EQ(ToHex(basic.records[2]).substr(4, 34), "20203132000000000000000000000000A5");
  // Records=12 extends the file past the default ten; the added record 12 (0C) holds blanks.
  EXPECT_EQ(ToHex(basic.records[11]).substr(0, 8), "0C1E2020");
  EXPECT_EQ(ToHex(basic.binary), "0102030405060708090A0B0C0D0E0F10");
  EXPECT_EQ(File(card, 0x1002).records.size(), 3u);
  EXPECT_EQ(ToHex(File(card, 0x1002).records[1]), "0203AABBCC");
  // An empty value gives an empty record, not a default one.
  EXPECT_TRUE(File(card, 0x1080).records[3].empty());
  EXPECT_EQ(ToHex(File(card, 0x1080).binary), "CAFE");
  // Pin=987654 rewrites the block in the 00C2 record.
  EXPECT_EQ(ToHex(File(card, 0x00C2).records[0]).substr(4), "987654FFFFFFFFFF");
  EXPECT_EQ(card.pin_tries, 1);
}

TEST(CardFileTest, MistakesAreRefusedNamingTheKey) {
  struct Case {
    const char* text;
    const char* names;
  } cases[] = {
      {"[Card]\nCardNo=0102\n", "CardNo"},
      {"[Card]\nCardKey=zz\n", "CardKey"},
      {"[Card]\nPin=12a4\n", "Pin"},
      {"[Card]\nPin=12345678901234567\n", "Pin"},
      {"[Card]\nMaxTries=3\nTriesLeft=4\n", "TriesLeft"},
      {"[Card]\nPinn=1234\n", "Pinn"},
      {"[Card]\nApplication=maybe\n", "Application"},
      {"[Cards]\n", "Cards"},
      {"[Basic]\nAccount1=00812345000001011\n", "Account1"},
      {"[Basic]\nAccount9=1\n", "Account9"},
      {"[Basic]\nIssuerBankNo=hex:0G\n", "IssuerBankNo"},
      {"[Basic]\nRecords=5\nRecord6=hex:00\n", "Record6"},
      {"[Log]\nRecord1=hex:123\n", "Record1"},
      {"[Reader]\nAction=maybe\n", "Action"},
      {"[Reader]\nDelayMs=-5\n", "DelayMs"},
      {"no group\n", ""},
  };
  // Each text must be refused with an error naming the offending key; the last case has no key, so
  // any error passes.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string error;
    EXPECT_FALSE(ParseCardFile(c.text, &error));
    EXPECT_NE(error.find(c.names), std::string::npos) << error;
  }
}

TEST(CardFileTest, SampleCardsLoad) {
  for (const char* name :
       {"own_state1", "own_state2", "own_state3", "own_state4", "other_bank", "no_application",
        "account_record3_only", "account_after_zeros", "account_13_digits", "account_spaces_zeros",
        "inbound_2_and_5", "short_files"}) {
    SCOPED_TRACE(name);
    std::string error;
    // The card files that other tests load by name must all parse.
    auto card =
        fisc_sim::LoadCardFile(std::string(QVL_TEST_CARDS_DIR) + "/" + name + ".ini", &error);
    EXPECT_TRUE(card) << error;
  }
}

}  // namespace
