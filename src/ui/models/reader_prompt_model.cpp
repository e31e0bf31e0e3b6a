#include "ui/models/reader_prompt_model.h"

#include <algorithm>
#include <array>

#include "engine/card_link.h"
#include "engine/card_session.h"
#include "engine/pin.h"
#include "engine/result_codes.h"
#include "engine/text_helpers.h"
#include "ui/prompts.h"

namespace qvl {
namespace {

constexpr int32_t kJobTick = 2;  // the tick that finds the counter here runs the job
constexpr int32_t kStatusOk = 0x9000;
constexpr int32_t kStatusReaderCancelled = 0x69F0;

std::optional<std::string_view> View(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return std::string_view(*text);
}

// A status of 0 (no exchange result) or 9000 lets a job go on.
bool Passed(int32_t result) {
  return result == 0 || result == kStatusOk;
}

CardCommand VerifyCommand(std::string block) {
  return {"00", "20", "00", "10", "08", std::move(block), std::nullopt};
}

}  // namespace

ReaderPrompt::~ReaderPrompt() {
  SecureWipe(pin);
}

int32_t ReaderPrompt::DoModal() {
  PromptPort* port = session_.ports().prompts;
  return port != nullptr ? port->RunReaderPrompt(*this) : NotShown();
}

void ReaderPrompt::Open() {
  ticks_ = 0;
  closed_ = false;
  result_ = 0;
}

void ReaderPrompt::Tick() {
  if (closed_) return;
  if (ticks_ != kJobTick) {
    ++ticks_;
    return;
  }
  ticks_ = kJobTick + 1;  // later ticks do nothing
  RunJob();
}

void ReaderPrompt::Enter() {
  if (!closed_) Close(kPromptOk);
}

void ReaderPrompt::Escape() {
  if (!closed_) Close(kPromptCancel);
}

int32_t ReaderPrompt::NotShown() {
  if (!closed_) Close(kPromptCancel);
  return result_;
}

void ReaderPrompt::Close(int32_t result) {
  closed_ = true;
  result_ = result;
}

int32_t ReaderPrompt::Send(const CardCommand& command) {
  const std::string status_before = session_.shSW12;
  const std::string info_before = session_.ErrorInfo;
  const bool keeps_response = kind_ == ReaderPromptKind::kPin;
  std::array<uint8_t, kApduBufferSize> response_before{};
  const uint32_t length_before = session_.ResponseLength;
  if (keeps_response) {
    response_before = session_.ResponseBuffer;
  } else {
    session_.ResponseBuffer.fill(0);
  }

  // shSW12 is set only by an exchange that got a response.
  session_.shSW12.clear();
  const int32_t transmitted =
      TransmitApdu(session_, ApduText{command.cla, command.ins, command.p1, command.p2,
                                      View(command.lc), View(command.data), View(command.le)});
  int32_t result = transmitted;
  received_ =
      session_.shSW12.empty() ? static_cast<uint32_t>(kResponseMax) : session_.ResponseLength;
  if (!session_.shSW12.empty()) {
    uint8_t status[2] = {};
    HexToBytes(session_.shSW12, 2, status);
    result = status[0] * 256 + status[1];
    if (!keeps_response && result == kStatusReaderCancelled) result = kConfirmTimeout;
  }

  session_.shSW12 = status_before;
  session_.ErrorInfo = info_before;
  if (keeps_response) {
    session_.ResponseBuffer = response_before;
    session_.ResponseLength = length_before;
  }
  return result;
}

int32_t ReaderPrompt::SendVerify(const std::string& pin_text) {
  CardCommand verify = VerifyCommand(PinBlock(pin_text));
  const int32_t result = Send(verify);
  SecureWipe(*verify.data);
  return result;
}

CTwoReaderShow::~CTwoReaderShow() {
  SecureWipe(new_pin);
}

void CTwoReaderShow::RunJob() {
  if (reader_type == 2) {
    Close(Send(command));
    return;
  }
  if (reader_type != 3) return;  // no job: Enter or Escape ends the prompt
  const int32_t verified = SendVerify(pin);
  if (!change_mode || verified != kStatusOk) {
    Close(verified);
    return;
  }
  CardCommand write{"00", "D2", "01", "04", "08", PinBlock(new_pin), std::nullopt};
  const int32_t written = Send(write);
  SecureWipe(*write.data);
  Close(written);
}

void CTWOREADERSHOW1::RunJob() {
  if (reader_type == 3) {
    const int32_t verified = SendVerify(pin);
    if (!Passed(verified)) {
      Close(verified);
      return;
    }
  }
  Close(Send(command));
}

void CTwoReaderShowN::RunJob() {
  int32_t verified = 0;
  if (reader_type == 2) {
    verified = SendVerify("");  // an all-F template: the reader takes the PIN on its pad
  } else if (reader_type == 3) {
    verified = SendVerify(pin);
  }
  Close(Passed(verified) ? Send(command) : verified);
  received_length = received_;
}

}  // namespace qvl
