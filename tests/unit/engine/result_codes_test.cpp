// The rules of the result table: what each code becomes, how its number is
// printed (decimal, or bare lowercase hexadecimal), which codes fall
// through to the standard PC/SC message or to "Other Error!", and the
// length of ErrorInfo.
#include "engine/result_codes.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>

#include "engine/card_session.h"

namespace qvl {
namespace {

enum class Radix { kDecimal, kHex };

// How the table prints a number: a decimal value, or its bits in bare
// lowercase hexadecimal.
std::string Number(uint32_t value, Radix radix) {
  char text[16];
  if (radix == Radix::kDecimal) {
    std::snprintf(text, sizeof text, "%" PRId32, static_cast<int32_t>(value));
  } else {
    std::snprintf(text, sizeof text, "%" PRIx32, value);
  }
  return text;
}

// The own codes a page is told about by name: their text is what the page
// shows, the number is the code itself.
struct OwnCode {
  int32_t code;
  const char* message;
  Radix radix = Radix::kDecimal;
};

// clang-format off
const OwnCode kOwnCodes[] = {
    {0, "Command successful."},
    {5003, "Illegal Access Component."},
    {5004, "IE Url No Support!"},
    {5021, "Card is not connect", Radix::kHex},
    {5031, "PIN Error."},
    {5032, "FISC Card Locked (over error try 3 times)."},
    {5033, "PIN is not verifyed."},
    {5034, "Web Server is not Bank's (check 'ATM')."},
    {5035, "Card is Changed or Remove."},
    {5036, "User Cancel to do Txn Tac."},
    {5037, "User confirm time out (2nd gen reader input pin)."},
    {5038, "No this AccountNo."},
    {5041, "ReaderName is not valid."},
    {5042, "ReaderType is not valid."},
    {5043, " SessionKey is not valid."},
    {5044, " FdId is not valid."},
    {5045, " FdChkCode is not valid."},
    {5046, " AccountNo is not valid."},
    {5047, " PCode is not valid."},
    {5048, " AgentBankNo is not valid."},
    {5049, " InBankNo is not valid."},
    {5050, " InAccountNo is not valid."},
    {5051, " Amount is not valid."},
    {5052, " ServerDateTime is not valid."},
    {5053, " FeeType  is not valid."},
    {5054, " FeeName is not valid."},
    {5055, " Kind is not valid."},
    {5056, " AccountName is not valid."},
    {5057, " MerchantId is not valid."},
    {5058, " C4 Key Auth Error"},
    {6002, " para input error."},
};

// Other codes that become an own code: card status words, the platform's
// errors and PC/SC codes. Without a message of their own they read as the
// own code does; the own codes 5001, 5002, 5012 and 5014 have text only
// when they come this way.
struct Converted {
  uint32_t raw;
  int32_t result;
  const char* message = nullptr;
  Radix radix = Radix::kDecimal;
};

const Converted kConverted[] = {
    {0x9000, 0},
    {0x6608, 5031},
    {0x6610, 5033},
    {0x6620, 5032},
    {0x69F0, 5036},
    {6, 5021},   // the platform's invalid handle
    {23, 5036},  // the platform's cancel
    {0x80100009, 5012, "No this reader."},
    {0x8010000B, 5014, " Card is already connect and locked."},
    {0x8010001D, 5001, "no pc/sc reader driver installed."},
    {0x8010002E, 5002, "no pc/sc reader plugged in.", Radix::kHex},
    {0x80100069, 5035},
};
// clang-format on

// ErrorInfo after recording raw on one session, and the result.
std::string Recorded(int32_t raw, int32_t* result = nullptr) {
  static CardSession session(SessionPorts{}, Settings{});
  const int32_t code = session.RecordResult(raw);
  if (result != nullptr) *result = code;
  return session.ErrorInfo;
}

std::string OtherError(uint32_t raw) {
  return "Other Error! (" + Number(raw, Radix::kHex) + ")";
}

const OwnCode* FindOwn(int32_t code) {
  for (const OwnCode& own : kOwnCodes) {
    if (own.code == code) return &own;
  }
  return nullptr;
}

const Converted* FindConverted(uint32_t raw) {
  for (const Converted& c : kConverted) {
    if (c.raw == raw) return &c;
  }
  return nullptr;
}

TEST(ResultTable, OwnCodesKeepTheirValueAndPrintIt) {
  for (const OwnCode& own : kOwnCodes) {
    SCOPED_TRACE(own.code);
    int32_t result = -1;
    EXPECT_EQ(Recorded(own.code, &result),
              std::string(own.message) + " (" + Number(own.code, own.radix) + ")");
    EXPECT_EQ(result, own.code);
  }
  EXPECT_EQ(Recorded(kCardNotConnected), "Card is not connect (139d)") << "the hexadecimal radix";
}

TEST(ResultTable, ConvertedCodesReadAsTheirOwnCode) {
  for (const Converted& c : kConverted) {
    SCOPED_TRACE(Number(c.raw, Radix::kHex));
    int32_t result = -1;
    const std::string info = Recorded(static_cast<int32_t>(c.raw), &result);
    EXPECT_EQ(result, c.result);
    if (c.message != nullptr) {
      EXPECT_EQ(info, std::string(c.message) + " (" + Number(c.result, c.radix) + ")");
    } else {
      EXPECT_EQ(info, Recorded(c.result)) << "the own code's text and number";
    }
  }
  EXPECT_EQ(Recorded(0x8010002E), "no pc/sc reader plugged in. (138a)");
  EXPECT_EQ(Recorded(6), "Card is not connect (139d)");
}

TEST(ResultTable, EveryOtherCodeBelowPcscIsOtherErrorInHexWithItsValue) {
  // Status words, the platform's codes and the own codes not in the table
  // (5001, 5002, 5011 to 5014, 5039, 5060 among them) all fall through.
  for (uint32_t raw = 0; raw <= 0xFFFF; ++raw) {
    if (FindOwn(static_cast<int32_t>(raw)) != nullptr || FindConverted(raw) != nullptr) continue;
    int32_t result = -1;
    const std::string info = Recorded(static_cast<int32_t>(raw), &result);
    if (info != OtherError(raw) || result != static_cast<int32_t>(raw)) {
      ADD_FAILURE() << std::hex << raw << " gave " << std::dec << result << " " << info;
      break;
    }
  }
  EXPECT_EQ(Recorded(0x6A82), "Other Error! (6a82)");
  EXPECT_EQ(Recorded(5001), "Other Error! (1389)");
  EXPECT_EQ(Recorded(5060), "Other Error! (13c4)");
}

// The PC/SC codes with a standard message: 0x80100001 to 0x8010002F and
// 0x80100066 to 0x8010006E, less those converted; the gap between and the
// codes beside the ranges are "Other Error!".
bool HasStandardMessage(uint32_t code) {
  const uint32_t low = code & 0xFF;
  return (code & 0xFFFFFF00) == 0x80100000 &&
         ((low >= 0x01 && low <= 0x2F) || (low >= 0x66 && low <= 0x6E));
}

TEST(ResultTable, PcscCodesKeepTheirValueWithTheStandardMessageOrOtherError) {
  std::set<std::string> messages;
  for (uint32_t code = 0x80100000; code <= 0x801000FF; ++code) {
    if (FindConverted(code) != nullptr) continue;
    SCOPED_TRACE(Number(code, Radix::kHex));
    int32_t result = 0;
    const std::string info = Recorded(static_cast<int32_t>(code), &result);
    EXPECT_EQ(result, static_cast<int32_t>(code));
    const std::string number = " (" + Number(code, Radix::kHex) + ")";
    if (!HasStandardMessage(code)) {
      EXPECT_EQ(info, OtherError(code));
      continue;
    }
    // A sentence of its own, then the code in hexadecimal.
    ASSERT_GT(info.size(), number.size());
    EXPECT_EQ(info.substr(info.size() - number.size()), number);
    const std::string message = info.substr(0, info.size() - number.size());
    EXPECT_TRUE(std::isupper(static_cast<unsigned char>(message[0]))) << message;
    EXPECT_EQ(message.back(), '.') << message;
    EXPECT_TRUE(messages.insert(message).second) << "a message repeated: " << message;
  }
  // Both ends of each range and a message of two clauses, in full.
  EXPECT_EQ(Recorded(static_cast<int32_t>(0x80100001)),
            "An internal consistency check failed. (80100001)");
  EXPECT_EQ(Recorded(static_cast<int32_t>(0x8010000C)),
            "The operation requires a smart card, but no smart card is currently in the device. "
            "(8010000c)");
  EXPECT_EQ(Recorded(static_cast<int32_t>(0x8010002F)),
            "A communications error with the smart card has been detected. (8010002f)");
  EXPECT_EQ(Recorded(static_cast<int32_t>(0x80100066)),
            "The smart card is not responding to a reset. (80100066)");
  EXPECT_EQ(Recorded(static_cast<int32_t>(0x8010006E)),
            "The action was canceled by the user. (8010006e)");
  EXPECT_EQ(Recorded(-1), "Other Error! (ffffffff)");
}

TEST(ResultTable, ErrorInfoNeverExceeds199Characters) {
  // Nothing the table makes may overflow the field, and a message written
  // directly is cut to it.
  for (uint32_t code = 0x80100000; code <= 0x801000FF; ++code) {
    EXPECT_LE(Recorded(static_cast<int32_t>(code)).size(), kErrorInfoMax);
  }
  for (const OwnCode& own : kOwnCodes) EXPECT_LE(Recorded(own.code).size(), kErrorInfoMax);
  CardSession session(SessionPorts{}, Settings{});
  session.SetErrorInfo(std::string(300, 'x'));
  EXPECT_EQ(session.ErrorInfo, std::string(kErrorInfoMax, 'x'));
}

}  // namespace
}  // namespace qvl
