// The prompts shown while a second-generation reader waits for the user:
// they tell the user to operate the reader and, on their third tick, send
// the waiting card command themselves and close with its outcome.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "ui/models/transaction_texts.h"

namespace qvl {

class CardSession;
class PromptPort;

// The three prompts, numbered as their dialog templates.
enum class ReaderPromptKind : int32_t {
  kPin = 103,       // CTwoReaderShow: PIN verification and change
  kShort = 105,     // CTWOREADERSHOW1: title and instruction line
  kDetailed = 106,  // CTwoReaderShowN: with the transaction's values
};

// A card command as hexadecimal texts; without lc no data is sent, without
// le no Le byte.
struct CardCommand {
  std::string cla, ins, p1, p2;
  std::optional<std::string> lc, data, le;
};

// What the three prompts share: inputs, tick counting, Enter and Escape,
// and the exchange of their commands.
class ReaderPrompt {
 public:
  virtual ~ReaderPrompt();
  ReaderPrompt(const ReaderPrompt&) = delete;
  ReaderPrompt& operator=(const ReaderPrompt&) = delete;

  // Inputs, set before DoModal.
  std::string title;
  std::string instruction;
  int32_t reader_type = 0;
  std::string pin;  // sent in a PIN block with reader type 3

  // Shows the prompt through the session's prompt port and returns its
  // result: a card status word, a PC/SC code, 5037 (not for kPin) when the
  // reader reported 69 F0, kPromptOk or kPromptCancel. Without a port the
  // prompt counts as cancelled and sends nothing.
  int32_t DoModal();

  // Backend side.
  void Open();
  // One timer tick: the third runs the job.
  void Tick();
  void Enter();
  void Escape();
  int32_t NotShown();

  ReaderPromptKind kind() const { return kind_; }
  bool closed() const { return closed_; }
  int32_t result() const { return result_; }
  int32_t ticks() const { return ticks_; }

 protected:
  ReaderPrompt(CardSession& session, ReaderPromptKind kind) : session_(session), kind_(kind) {}

  // The prompt's job; it closes the prompt unless the prompt has none.
  virtual void RunJob() = 0;
  // Sends one command on the session's card and returns the status word or
  // the PC/SC code. The prompt leaves shSW12 and ErrorInfo as they were
  // (the caller records the result); kPin also keeps the session's response,
  // the others clear the response buffer first and leave the new response
  // (and its length) there.
  int32_t Send(const CardCommand& command);
  // VERIFY with the PIN block of pin.
  int32_t SendVerify(const std::string& pin_text);
  void Close(int32_t result);

  CardSession& session_;
  uint32_t received_ = 272;  // length of the last response; 272 when none came

 private:
  ReaderPromptKind kind_;
  int32_t ticks_ = 0;
  bool closed_ = false;
  int32_t result_ = 0;
};

// PIN verification and change on a second-generation reader.
class CTwoReaderShow : public ReaderPrompt {
 public:
  explicit CTwoReaderShow(CardSession& session) : ReaderPrompt(session, ReaderPromptKind::kPin) {}
  ~CTwoReaderShow() override;

  CardCommand command;  // reader type 2: the PIN template
  std::string new_pin;  // reader type 3, change mode
  bool change_mode = false;

 private:
  void RunJob() override;
};

// A transaction confirmed on the reader, short form.
class CTWOREADERSHOW1 : public ReaderPrompt {
 public:
  explicit CTWOREADERSHOW1(CardSession& session)
      : ReaderPrompt(session, ReaderPromptKind::kShort) {}

  CardCommand command;  // the transaction command

 private:
  void RunJob() override;
};

// A transaction confirmed on the reader, with its values.
class CTwoReaderShowN : public ReaderPrompt {
 public:
  explicit CTwoReaderShowN(CardSession& session)
      : ReaderPrompt(session, ReaderPromptKind::kDetailed) {}

  TransactionTexts texts;
  CardCommand command;             // the transaction command
  uint32_t received_length = 272;  // length of the last response

 private:
  void RunJob() override;
};

}  // namespace qvl
