// The prompts shown while a second-generation reader waits for the user
// (dialogs 103 CTwoReaderShow, 105 CTWOREADERSHOW1 and 106
// CTwoReaderShowN): they tell the user to operate the reader and, on their
// third tick, start the card job the engine handed them; the job's result
// closes the prompt. The model counts ticks and takes Enter and Escape; it
// never runs the job itself, so a backend can run it off its main loop.
#pragma once

#include <cstdint>

#include "engine/prompt_port.h"

namespace qvl {

class ReaderPrompt {
 public:
  explicit ReaderPrompt(const ReaderPromptRequest& request) : request_(request) {}
  ReaderPrompt(const ReaderPrompt&) = delete;
  ReaderPrompt& operator=(const ReaderPrompt&) = delete;

  const ReaderPromptRequest& request() const { return request_; }
  ReaderPromptKind kind() const { return request_.kind; }

  void Open();
  // One timer tick. True when this tick is the one that starts the job: the
  // backend then runs request().job and hands its result to JobDone. A
  // prompt without a job only ends with Enter or Escape.
  bool Tick();
  void JobDone(int32_t result);
  // Ignored while the job runs: the card command is on its way, and its
  // result is the prompt's.
  void Enter();
  void Escape();
  // Ends a prompt that no window could show: cancelled, no job run.
  int32_t NotShown();

  bool closed() const { return closed_; }
  bool job_running() const { return job_running_; }
  int32_t result() const { return result_; }
  int32_t ticks() const { return ticks_; }

 private:
  void Close(int32_t result);

  const ReaderPromptRequest& request_;
  int32_t ticks_ = 0;
  bool job_running_ = false;
  bool closed_ = false;
  int32_t result_ = 0;
};

}  // namespace qvl
