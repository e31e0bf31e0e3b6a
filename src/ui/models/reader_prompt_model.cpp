/*
 * Counts timer ticks, and starts the card job on the one tick that finds the counter at 2. JobDone
 * then closes the prompt with the job's result. Enter and Escape close the prompt only while no
 * job runs.
 */
#include "ui/models/reader_prompt_model.h"

namespace qvl {
namespace {

constexpr int32_t kJobTick = 2;  // the tick that finds the counter here starts the job

}  // namespace

void ReaderPrompt::Open() {
  ticks_ = 0;
  job_running_ = false;
  closed_ = false;
  result_ = 0;
}

bool ReaderPrompt::Tick() {
  if (closed_ || job_running_) return false;
  if (ticks_ != kJobTick) {
    ++ticks_;
    return false;
  }
  // Moves the counter past 2 so no later tick can start the job again, even when the request had
  // no job.
  ticks_ = kJobTick + 1;  // later ticks do nothing
  if (!request_.job) return false;
  job_running_ = true;
  return true;
}

void ReaderPrompt::JobDone(int32_t result) {
  // A result that arrives when no job is running is ignored.
  if (!job_running_) return;
  job_running_ = false;
  Close(result);
}

void ReaderPrompt::Enter() {
  if (!closed_ && !job_running_) Close(kPromptOk);
}

void ReaderPrompt::Escape() {
  if (!closed_ && !job_running_) Close(kPromptCancel);
}

int32_t ReaderPrompt::NotShown() {
  if (!closed_) Close(kPromptCancel);
  return result_;
}

void ReaderPrompt::Close(int32_t result) {
  closed_ = true;
  result_ = result;
}

}  // namespace qvl
