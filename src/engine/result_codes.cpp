/*
 * Turns any raw outcome, whether an own code, a card status word, a platform error or a PC/SC
 * code, into the result code and ErrorInfo text the page receives. ClassifyResult tries kRows
 * first, where a match gives the row's result and message. Failing that, kPcscMessages supplies a
 * standard message while the raw value stays the code, and anything else becomes kOtherError.
 * Format builds every text, appending a number in parentheses and capping the length. Nothing here
 * reads or writes a session, so a mapping changes only in these tables.
 */
#include "engine/result_codes.h"

#include <array>
#include <cinttypes>
#include <cstdio>

namespace qvl {
namespace {

// Decimal prints the number as a signed value; hex prints its 32-bit pattern in lowercase with no
// prefix, so 5021 shows as 139d.
enum class Radix { kDecimal, kHex };

struct ResultRow {
  // Compared with == against the caller's raw value; the PC/SC rows are cast from unsigned and so
  // hold negative values here.
  int32_t raw;
  // Both the code handed back and the number printed in the message.
  int32_t result;
  const char* message;
  Radix radix;  // how the number in parentheses is printed
};

// Raw codes that are recognised, with what they become. Rows for own codes
// return themselves.
constexpr ResultRow kRows[] = {
    {0, 0, "Command successful.", Radix::kDecimal},
    {0x9000, 0, "Command successful.", Radix::kDecimal},
    {0x6608, 5031, "PIN Error.", Radix::kDecimal},
    {0x6610, 5033, "PIN is not verifyed.", Radix::kDecimal},
    {0x6620, 5032, "FISC Card Locked (over error try 3 times).", Radix::kDecimal},
    {0x69F0, 5036, "User Cancel to do Txn Tac.", Radix::kDecimal},
    {kPlatformInvalidHandle, 5021, "Card is not connect", Radix::kHex},
    {kPlatformCancelled, 5036, "User Cancel to do Txn Tac.", Radix::kDecimal},
    {5003, 5003, "Illegal Access Component.", Radix::kDecimal},
    {5004, 5004, "IE Url No Support!", Radix::kDecimal},
    {5021, 5021, "Card is not connect", Radix::kHex},
    {5031, 5031, "PIN Error.", Radix::kDecimal},
    {5032, 5032, "FISC Card Locked (over error try 3 times).", Radix::kDecimal},
    {5033, 5033, "PIN is not verifyed.", Radix::kDecimal},
    {5034, 5034, "Web Server is not Bank's (check 'ATM').", Radix::kDecimal},
    {5035, 5035, "Card is Changed or Remove.", Radix::kDecimal},
    {5036, 5036, "User Cancel to do Txn Tac.", Radix::kDecimal},
    {5037, 5037, "User confirm time out (2nd gen reader input pin).", Radix::kDecimal},
    {5038, 5038, "No this AccountNo.", Radix::kDecimal},
    {5041, 5041, "ReaderName is not valid.", Radix::kDecimal},
    {5042, 5042, "ReaderType is not valid.", Radix::kDecimal},
    {5043, 5043, " SessionKey is not valid.", Radix::kDecimal},
    {5044, 5044, " FdId is not valid.", Radix::kDecimal},
    {5045, 5045, " FdChkCode is not valid.", Radix::kDecimal},
    {5046, 5046, " AccountNo is not valid.", Radix::kDecimal},
    {5047, 5047, " PCode is not valid.", Radix::kDecimal},
    {5048, 5048, " AgentBankNo is not valid.", Radix::kDecimal},
    {5049, 5049, " InBankNo is not valid.", Radix::kDecimal},
    {5050, 5050, " InAccountNo is not valid.", Radix::kDecimal},
    {5051, 5051, " Amount is not valid.", Radix::kDecimal},
    {5052, 5052, " ServerDateTime is not valid.", Radix::kDecimal},
    {5053, 5053, " FeeType  is not valid.", Radix::kDecimal},
    {5054, 5054, " FeeName is not valid.", Radix::kDecimal},
    {5055, 5055, " Kind is not valid.", Radix::kDecimal},
    {5056, 5056, " AccountName is not valid.", Radix::kDecimal},
    {5057, 5057, " MerchantId is not valid.", Radix::kDecimal},
    {5058, 5058, " C4 Key Auth Error", Radix::kDecimal},
    {6002, 6002, " para input error.", Radix::kDecimal},
    // PC/SC codes that become own codes.
    {static_cast<int32_t>(0x80100009u), 5012, "No this reader.", Radix::kDecimal},
    {static_cast<int32_t>(0x8010000Bu), 5014, " Card is already connect and locked.",
     Radix::kDecimal},
    {static_cast<int32_t>(0x8010001Du), 5001, "no pc/sc reader driver installed.", Radix::kDecimal},
    {static_cast<int32_t>(0x8010002Eu), 5002, "no pc/sc reader plugged in.", Radix::kHex},
    {static_cast<int32_t>(0x80100069u), 5035, "Card is Changed or Remove.", Radix::kDecimal},
};

// The code is unsigned because the PC/SC codes here lie above the signed 32-bit range as written.
struct PcscRow {
  uint32_t code;
  const char* message;
};

// Standard messages of the PC/SC codes that keep their value.
constexpr PcscRow kPcscMessages[] = {
    {0x80100001, "An internal consistency check failed."},
    {0x80100002, "The action was canceled by an SCardCancel request."},
    {0x80100003, "The supplied handle was invalid."},
    {0x80100004, "One or more of the supplied parameters could not be properly interpreted."},
    {0x80100005, "Registry startup information is missing or invalid."},
    {0x80100006, "Not enough memory available to complete this command."},
    {0x80100007, "An internal consistency timer has expired."},
    {0x80100008, "The data buffer for returned data is too small for the returned data."},
    {0x8010000A, "The user-specified time-out value has expired."},
    {0x8010000C,
     "The operation requires a smart card, but no smart card is currently in the device."},
    {0x8010000D, "The specified smart card name is not recognized."},
    {0x8010000E, "The system could not dispose of the media in the requested manner."},
    {0x8010000F,
     "The requested protocols are incompatible with the protocol currently in use with the "
     "card."},
    {0x80100010, "The reader or card is not ready to accept commands."},
    {0x80100011, "One or more of the supplied parameter values could not be properly interpreted."},
    {0x80100012, "The action was canceled by the system, presumably to log off or shut down."},
    {0x80100013, "An internal communications error has been detected."},
    {0x80100014, "An internal error has been detected, but the source is unknown."},
    {0x80100015, "An ATR string obtained from the registry is not a valid ATR string."},
    {0x80100016, "An attempt was made to end a nonexistent transaction."},
    {0x80100017, "The specified reader is not currently available for use."},
    {0x80100018, "The operation has been aborted to allow the server application to exit."},
    {0x80100019, "The PCI receive buffer was too small."},
    {0x8010001A, "The reader driver does not meet minimal requirements for support."},
    {0x8010001B, "The reader driver did not produce a unique reader name."},
    {0x8010001C, "The smart card does not meet minimal requirements for support."},
    {0x8010001E, "The smart card resource manager has shut down."},
    {0x8010001F, "An unexpected card error has occurred."},
    {0x80100020, "No primary provider can be found for the smart card."},
    {0x80100021, "The requested order of object creation is not supported."},
    {0x80100022, "This smart card does not support the requested feature."},
    {0x80100023, "The specified directory does not exist in the smart card."},
    {0x80100024, "The specified file does not exist in the smart card."},
    {0x80100025, "The supplied path does not represent a smart card directory."},
    {0x80100026, "The supplied path does not represent a smart card file."},
    {0x80100027, "Access is denied to the file."},
    {0x80100028, "An attempt was made to write more data than would fit in the target object."},
    {0x80100029, "An error occurred in setting the smart card file object pointer."},
    {0x8010002A, "The supplied PIN is incorrect."},
    {0x8010002B, "An unrecognized error code was returned from a layered component."},
    {0x8010002C, "The requested certificate does not exist."},
    {0x8010002D, "The requested certificate could not be obtained."},
    {0x8010002F, "A communications error with the smart card has been detected."},
    {0x80100066, "The smart card is not responding to a reset."},
    {0x80100067,
     "Power has been removed from the smart card, so that further communication is not "
     "possible."},
    {0x80100068, "The smart card has been reset, so any shared state information is invalid."},
    {0x8010006A, "Access was denied because of a security violation."},
    {0x8010006B, "The card cannot be accessed because the wrong PIN was presented."},
    {0x8010006C,
     "The card cannot be accessed because the maximum number of PIN entry attempts has been "
     "reached."},
    {0x8010006D, "The end of the smart card file has been reached."},
    {0x8010006E, "The action was canceled by the user."},
};

// Message for a raw value neither table knows; its number is always printed in hex.
constexpr const char* kOtherError = "Other Error!";

// For example, ("PIN Error.", kDecimal, 5031) gives "PIN Error. (5031)", and ("Other Error!",
// kHex, -1) gives "Other Error! (ffffffff)".
std::string Format(const char* message, Radix radix, int32_t number) {
  char buffer[256];
  if (radix == Radix::kDecimal) {
    // snprintf stops at 255 characters plus the terminating zero, so an overlong message cannot
    // overrun the buffer.
    std::snprintf(buffer, sizeof buffer, "%s (%" PRId32 ")", message, number);
  } else {
    // The cast makes a negative value print as its unsigned bit pattern, the type %x expects.
    std::snprintf(buffer, sizeof buffer, "%s (%" PRIx32 ")", message,
                  static_cast<uint32_t>(number));
  }
  std::string text(buffer);
  // Cut to kErrorInfoMax, 199 characters, whatever the buffer held.
  if (text.size() > kErrorInfoMax) text.resize(kErrorInfoMax);
  return text;
}

}  // namespace

// A linear search, where an unknown code gives an empty view that ClassifyResult reads as "no
// message". Codes that kRows converts, such as 0x80100009, have no row here and are reached only
// through kRows.
std::string_view PcscMessage(uint32_t code) {
  for (const auto& row : kPcscMessages) {
    if (row.code == code) return row.message;
  }
  return {};
}

// The first row whose raw value matches wins, and the number printed is the row's result, not the
// raw value. 0x6608 gives code 5031 with "PIN Error. (5031)", and both 0 and 0x9000 give 0 with
// "Command successful. (0)". A hex row prints its result in hex, so kPlatformInvalidHandle (6)
// gives 5021 with "Card is not connect (139d)".
RecordedResult ClassifyResult(int32_t raw) {
  for (const auto& row : kRows) {
    if (row.raw == raw) {
      return {row.result, Format(row.message, row.radix, row.result)};
    }
  }
  // The same 32 bits read as unsigned, the form the PC/SC table is keyed by.
  const auto code = static_cast<uint32_t>(raw);
  if (auto message = PcscMessage(code); !message.empty()) {
    // The copy gives Format a zero-terminated string, which a string_view does not promise. The
    // raw value stays the result: 0x80100017 comes back unchanged, with its message followed by
    // "(80100017)".
    return {raw, Format(std::string(message).c_str(), Radix::kHex, raw)};
  }
  // Any other value keeps its raw code too: 1234 gives code 1234 and "Other Error! (4d2)".
  return {raw, Format(kOtherError, Radix::kHex, raw)};
}

}  // namespace qvl
