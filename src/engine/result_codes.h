// Result codes and their messages: the one table through which every
// operation's outcome becomes the page's result code and ErrorInfo text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qvl {

// Own result codes the engine produces.
enum ResultCode : int32_t {
  kOk = 0,
  kNoService = 5001,
  kNoReaders = 5002,
  kIllegalAccess = 5003,
  kUrlNotSupported = 5004,
  kDriverHandle = 5011,
  kUnknownReader = 5012,
  kCardNotInserted = 5013,
  kCardLocked = 5014,
  kCardNotConnected = 5021,
  kPinError = 5031,
  kPinLocked = 5032,
  kPinNotVerified = 5033,
  kNotBankServer = 5034,
  kCardChanged = 5035,
  kUserCancel = 5036,
  kConfirmTimeout = 5037,
  kNoSuchAccount = 5038,
  kReaderNameInvalid = 5041,
  kReaderTypeInvalid = 5042,
  kSessionKeyInvalid = 5043,
  kFdIdInvalid = 5044,
  kFdChkCodeInvalid = 5045,
  kAccountNoInvalid = 5046,
  kPCodeInvalid = 5047,
  kAgentBankNoInvalid = 5048,
  kInBankNoInvalid = 5049,
  kInAccountNoInvalid = 5050,
  kAmountInvalid = 5051,
  kServerDateTimeInvalid = 5052,
  kFeeTypeInvalid = 5053,
  kFeeNameInvalid = 5054,
  kKindInvalid = 5055,
  kAccountNameInvalid = 5056,
  kMerchantIdInvalid = 5057,
  kKeyAuthError = 5058,
  kInputIntegrity = 5060,
  kParameterError = 6002,
};

// The platform's invalid-handle error, as a PC/SC call may report it on the
// platform the behaviour was first written for.
inline constexpr int32_t kPlatformInvalidHandle = 6;
// The platform's "operation cancelled by the user" error.
inline constexpr int32_t kPlatformCancelled = 23;

struct RecordedResult {
  int32_t code;
  std::string message;  // the full ErrorInfo text, number included
};

// Classifies a raw code (own code, card status word, PC/SC code) into the
// result code and the ErrorInfo text, without touching any session.
RecordedResult ClassifyResult(int32_t raw);

// The standard message of a PC/SC code, or empty when it has none.
std::string_view PcscMessage(uint32_t code);

// Longest ErrorInfo text kept (characters).
inline constexpr size_t kErrorInfoMax = 199;

// ErrorInfo for a card not present at connect; written directly by
// ConnectCard, not through the table.
inline constexpr std::string_view kCardNotInsertedMessage = "Fisc card is not inserted. (5013)";

}  // namespace qvl
