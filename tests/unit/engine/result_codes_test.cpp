#include "engine/result_codes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "engine/card_session.h"

namespace qvl {
namespace {

struct ResultCase {
  uint32_t raw;
  int32_t result;
  const char* error_info;
};

class RecordResultTest : public testing::TestWithParam<ResultCase> {};

TEST_P(RecordResultTest, MapsCodeAndFormatsMessage) {
  CardSession session(SessionPorts{}, Settings{});
  const ResultCase& c = GetParam();
  EXPECT_EQ(session.RecordResult(static_cast<int32_t>(c.raw)), c.result);
  EXPECT_EQ(session.ErrorInfo, c.error_info);
}

// Success, card status words and the platform errors.
INSTANTIATE_TEST_SUITE_P(
    StatusWords, RecordResultTest,
    testing::Values(ResultCase{0, 0, "Command successful. (0)"},
                    ResultCase{0x9000, 0, "Command successful. (0)"},
                    ResultCase{0x6608, 5031, "PIN Error. (5031)"},
                    ResultCase{0x6610, 5033, "PIN is not verifyed. (5033)"},
                    ResultCase{0x6620, 5032, "FISC Card Locked (over error try 3 times). (5032)"},
                    ResultCase{0x69F0, 5036, "User Cancel to do Txn Tac. (5036)"},
                    ResultCase{6, 5021, "Card is not connect (139d)"},
                    ResultCase{23, 5036, "User Cancel to do Txn Tac. (5036)"},
                    ResultCase{0x6A82, 0x6A82, "Other Error! (6a82)"},
                    ResultCase{0x6602, 0x6602, "Other Error! (6602)"},
                    ResultCase{0x9001, 0x9001, "Other Error! (9001)"}));

// Own codes recognised when passed in, and those that are not.
INSTANTIATE_TEST_SUITE_P(
    OwnCodes, RecordResultTest,
    testing::Values(ResultCase{5003, 5003, "Illegal Access Component. (5003)"},
                    ResultCase{5004, 5004, "IE Url No Support! (5004)"},
                    ResultCase{5021, 5021, "Card is not connect (139d)"},
                    ResultCase{5031, 5031, "PIN Error. (5031)"},
                    ResultCase{5032, 5032, "FISC Card Locked (over error try 3 times). (5032)"},
                    ResultCase{5033, 5033, "PIN is not verifyed. (5033)"},
                    ResultCase{5034, 5034, "Web Server is not Bank's (check 'ATM'). (5034)"},
                    ResultCase{5035, 5035, "Card is Changed or Remove. (5035)"},
                    ResultCase{5036, 5036, "User Cancel to do Txn Tac. (5036)"},
                    ResultCase{5037, 5037,
                               "User confirm time out (2nd gen reader input pin). (5037)"},
                    ResultCase{5038, 5038, "No this AccountNo. (5038)"},
                    ResultCase{5041, 5041, "ReaderName is not valid. (5041)"},
                    ResultCase{5042, 5042, "ReaderType is not valid. (5042)"},
                    ResultCase{5043, 5043, " SessionKey is not valid. (5043)"},
                    ResultCase{5044, 5044, " FdId is not valid. (5044)"},
                    ResultCase{5045, 5045, " FdChkCode is not valid. (5045)"},
                    ResultCase{5046, 5046, " AccountNo is not valid. (5046)"},
                    ResultCase{5047, 5047, " PCode is not valid. (5047)"},
                    ResultCase{5048, 5048, " AgentBankNo is not valid. (5048)"},
                    ResultCase{5049, 5049, " InBankNo is not valid. (5049)"},
                    ResultCase{5050, 5050, " InAccountNo is not valid. (5050)"},
                    ResultCase{5051, 5051, " Amount is not valid. (5051)"},
                    ResultCase{5052, 5052, " ServerDateTime is not valid. (5052)"},
                    ResultCase{5053, 5053, " FeeType  is not valid. (5053)"},
                    ResultCase{5054, 5054, " FeeName is not valid. (5054)"},
                    ResultCase{5055, 5055, " Kind is not valid. (5055)"},
                    ResultCase{5056, 5056, " AccountName is not valid. (5056)"},
                    ResultCase{5057, 5057, " MerchantId is not valid. (5057)"},
                    ResultCase{5058, 5058, " C4 Key Auth Error (5058)"},
                    ResultCase{6002, 6002, " para input error. (6002)"},
                    ResultCase{5001, 5001, "Other Error! (1389)"},
                    ResultCase{5002, 5002, "Other Error! (138a)"},
                    ResultCase{5011, 5011, "Other Error! (1393)"},
                    ResultCase{5012, 5012, "Other Error! (1394)"},
                    ResultCase{5013, 5013, "Other Error! (1395)"},
                    ResultCase{5014, 5014, "Other Error! (1396)"},
                    ResultCase{5039, 5039, "Other Error! (13af)"},
                    ResultCase{5060, 5060, "Other Error! (13c4)"}));

// PC/SC codes that become own codes.
INSTANTIATE_TEST_SUITE_P(
    PcscToOwn, RecordResultTest,
    testing::Values(ResultCase{0x80100009, 5012, "No this reader. (5012)"},
                    ResultCase{0x8010000B, 5014, " Card is already connect and locked. (5014)"},
                    ResultCase{0x8010001D, 5001, "no pc/sc reader driver installed. (5001)"},
                    ResultCase{0x8010002E, 5002, "no pc/sc reader plugged in. (138a)"},
                    ResultCase{0x80100069, 5035, "Card is Changed or Remove. (5035)"}));

// PC/SC codes that keep their value and get the standard message; the gap
// 0x80100030 to 0x80100065 and the codes beside the range are "Other Error!".
INSTANTIATE_TEST_SUITE_P(
    PcscMessages, RecordResultTest,
    testing::Values(
        ResultCase{0x80100001, static_cast<int32_t>(0x80100001),
                   "An internal consistency check failed. (80100001)"},
        ResultCase{0x80100002, static_cast<int32_t>(0x80100002),
                   "The action was canceled by an SCardCancel request. (80100002)"},
        ResultCase{0x80100003, static_cast<int32_t>(0x80100003),
                   "The supplied handle was invalid. (80100003)"},
        ResultCase{
            0x80100004, static_cast<int32_t>(0x80100004),
            "One or more of the supplied parameters could not be properly interpreted. (80100004)"},
        ResultCase{0x80100005, static_cast<int32_t>(0x80100005),
                   "Registry startup information is missing or invalid. (80100005)"},
        ResultCase{0x80100006, static_cast<int32_t>(0x80100006),
                   "Not enough memory available to complete this command. (80100006)"},
        ResultCase{0x80100007, static_cast<int32_t>(0x80100007),
                   "An internal consistency timer has expired. (80100007)"},
        ResultCase{
            0x80100008, static_cast<int32_t>(0x80100008),
            "The data buffer for returned data is too small for the returned data. (80100008)"},
        ResultCase{0x8010000A, static_cast<int32_t>(0x8010000A),
                   "The user-specified time-out value has expired. (8010000a)"},
        ResultCase{0x8010000C, static_cast<int32_t>(0x8010000C),
                   "The operation requires a smart card, but no smart card is currently in the "
                   "device. (8010000c)"},
        ResultCase{0x8010000D, static_cast<int32_t>(0x8010000D),
                   "The specified smart card name is not recognized. (8010000d)"},
        ResultCase{0x8010000E, static_cast<int32_t>(0x8010000E),
                   "The system could not dispose of the media in the requested manner. (8010000e)"},
        ResultCase{0x8010000F, static_cast<int32_t>(0x8010000F),
                   "The requested protocols are incompatible with the protocol currently in use "
                   "with the card. (8010000f)"},
        ResultCase{0x80100010, static_cast<int32_t>(0x80100010),
                   "The reader or card is not ready to accept commands. (80100010)"},
        ResultCase{0x80100011, static_cast<int32_t>(0x80100011),
                   "One or more of the supplied parameter values could not be properly "
                   "interpreted. (80100011)"},
        ResultCase{0x80100012, static_cast<int32_t>(0x80100012),
                   "The action was canceled by the system, presumably to log off or shut down. "
                   "(80100012)"},
        ResultCase{0x80100013, static_cast<int32_t>(0x80100013),
                   "An internal communications error has been detected. (80100013)"},
        ResultCase{0x80100014, static_cast<int32_t>(0x80100014),
                   "An internal error has been detected, but the source is unknown. (80100014)"},
        ResultCase{
            0x80100015, static_cast<int32_t>(0x80100015),
            "An ATR string obtained from the registry is not a valid ATR string. (80100015)"},
        ResultCase{0x80100016, static_cast<int32_t>(0x80100016),
                   "An attempt was made to end a nonexistent transaction. (80100016)"},
        ResultCase{0x80100017, static_cast<int32_t>(0x80100017),
                   "The specified reader is not currently available for use. (80100017)"},
        ResultCase{
            0x80100018, static_cast<int32_t>(0x80100018),
            "The operation has been aborted to allow the server application to exit. (80100018)"},
        ResultCase{0x80100019, static_cast<int32_t>(0x80100019),
                   "The PCI receive buffer was too small. (80100019)"},
        ResultCase{0x8010001A, static_cast<int32_t>(0x8010001A),
                   "The reader driver does not meet minimal requirements for support. (8010001a)"},
        ResultCase{0x8010001B, static_cast<int32_t>(0x8010001B),
                   "The reader driver did not produce a unique reader name. (8010001b)"},
        ResultCase{0x8010001C, static_cast<int32_t>(0x8010001C),
                   "The smart card does not meet minimal requirements for support. (8010001c)"},
        ResultCase{0x8010001E, static_cast<int32_t>(0x8010001E),
                   "The smart card resource manager has shut down. (8010001e)"},
        ResultCase{0x8010001F, static_cast<int32_t>(0x8010001F),
                   "An unexpected card error has occurred. (8010001f)"},
        ResultCase{0x80100020, static_cast<int32_t>(0x80100020),
                   "No primary provider can be found for the smart card. (80100020)"},
        ResultCase{0x80100021, static_cast<int32_t>(0x80100021),
                   "The requested order of object creation is not supported. (80100021)"},
        ResultCase{0x80100022, static_cast<int32_t>(0x80100022),
                   "This smart card does not support the requested feature. (80100022)"},
        ResultCase{0x80100023, static_cast<int32_t>(0x80100023),
                   "The specified directory does not exist in the smart card. (80100023)"},
        ResultCase{0x80100024, static_cast<int32_t>(0x80100024),
                   "The specified file does not exist in the smart card. (80100024)"},
        ResultCase{0x80100025, static_cast<int32_t>(0x80100025),
                   "The supplied path does not represent a smart card directory. (80100025)"},
        ResultCase{0x80100026, static_cast<int32_t>(0x80100026),
                   "The supplied path does not represent a smart card file. (80100026)"},
        ResultCase{0x80100027, static_cast<int32_t>(0x80100027),
                   "Access is denied to the file. (80100027)"},
        ResultCase{0x80100028, static_cast<int32_t>(0x80100028),
                   "An attempt was made to write more data than would fit in the target object. "
                   "(80100028)"},
        ResultCase{0x80100029, static_cast<int32_t>(0x80100029),
                   "An error occurred in setting the smart card file object pointer. (80100029)"},
        ResultCase{0x8010002A, static_cast<int32_t>(0x8010002A),
                   "The supplied PIN is incorrect. (8010002a)"},
        ResultCase{0x8010002B, static_cast<int32_t>(0x8010002B),
                   "An unrecognized error code was returned from a layered component. (8010002b)"},
        ResultCase{0x8010002C, static_cast<int32_t>(0x8010002C),
                   "The requested certificate does not exist. (8010002c)"},
        ResultCase{0x8010002D, static_cast<int32_t>(0x8010002D),
                   "The requested certificate could not be obtained. (8010002d)"},
        ResultCase{0x8010002F, static_cast<int32_t>(0x8010002F),
                   "A communications error with the smart card has been detected. (8010002f)"},
        ResultCase{0x80100066, static_cast<int32_t>(0x80100066),
                   "The smart card is not responding to a reset. (80100066)"},
        ResultCase{0x80100067, static_cast<int32_t>(0x80100067),
                   "Power has been removed from the smart card, so that further communication is "
                   "not possible. (80100067)"},
        ResultCase{0x80100068, static_cast<int32_t>(0x80100068),
                   "The smart card has been reset, so any shared state information is invalid. "
                   "(80100068)"},
        ResultCase{0x8010006A, static_cast<int32_t>(0x8010006A),
                   "Access was denied because of a security violation. (8010006a)"},
        ResultCase{0x8010006B, static_cast<int32_t>(0x8010006B),
                   "The card cannot be accessed because the wrong PIN was presented. (8010006b)"},
        ResultCase{0x8010006C, static_cast<int32_t>(0x8010006C),
                   "The card cannot be accessed because the maximum number of PIN entry attempts "
                   "has been reached. (8010006c)"},
        ResultCase{0x8010006D, static_cast<int32_t>(0x8010006D),
                   "The end of the smart card file has been reached. (8010006d)"},
        ResultCase{0x8010006E, static_cast<int32_t>(0x8010006E),
                   "The action was canceled by the user. (8010006e)"},
        ResultCase{0x80100030, static_cast<int32_t>(0x80100030), "Other Error! (80100030)"},
        ResultCase{0x80100065, static_cast<int32_t>(0x80100065), "Other Error! (80100065)"},
        ResultCase{0x8010006F, static_cast<int32_t>(0x8010006F), "Other Error! (8010006f)"},
        ResultCase{0x80100000, static_cast<int32_t>(0x80100000), "Other Error! (80100000)"},
        ResultCase{0xFFFFFFFF, -1, "Other Error! (ffffffff)"}));

TEST(RecordResult, ErrorInfoNeverExceeds199Characters) {
  // The longest standard message with its number still fits; nothing the
  // table produces may overflow the field.
  CardSession session(SessionPorts{}, Settings{});
  for (uint32_t code = 0x80100000; code <= 0x80100070; ++code) {
    session.RecordResult(static_cast<int32_t>(code));
    EXPECT_LE(session.ErrorInfo.size(), kErrorInfoMax);
  }
}

TEST(RecordResult, DirectMessageIsCut) {
  CardSession session(SessionPorts{}, Settings{});
  session.SetErrorInfo(std::string(300, 'x'));
  EXPECT_EQ(session.ErrorInfo.size(), kErrorInfoMax);
}

}  // namespace
}  // namespace qvl
