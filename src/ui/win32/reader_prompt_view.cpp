// The reader prompts and the transaction rows they share with the
// confirmation dialog.
#include <thread>

#include "ui/models/reader_prompt_model.h"
#include "ui/win32/views.h"

namespace qvl::win32ui {
namespace {

// The card job's result, posted from its worker thread to the dialog.
constexpr UINT kJobDone = WM_APP + 1;

// Runs the card job on a worker thread while this thread keeps running the
// dialog's message loop; the result comes back as a posted message. The
// prompt stays open (keys ignored) until then, so the window that receives
// the result outlives the job.
class JobRunner {
 public:
  ~JobRunner() {
    if (worker_.joinable()) worker_.join();
  }
  void Start(ReaderPrompt& prompt, HWND window) {
    worker_ = std::thread([&prompt, window, this] {
      result_ = prompt.request().job();
      PostMessageW(window, kJobDone, 0, static_cast<LPARAM>(result_));
    });
  }
  // After the loop: a job whose message never arrived (the loop ended on
  // WM_QUIT) still ends the prompt with its result.
  void Finish(ReaderPrompt& prompt) {
    if (!worker_.joinable()) return;
    worker_.join();
    if (!prompt.closed()) prompt.JobDone(result_);
  }

 private:
  std::thread worker_;
  int32_t result_ = 0;
};

}  // namespace

bool RunReaderPromptView(ReaderPrompt& prompt, const Win32PromptOptions& options) {
  const layout::PromptTemplate shape = layout::ReaderPromptTemplate(prompt.kind());
  const ReaderPromptRequest& request = prompt.request();
  DialogWindow dialog(request.title, shape.width, shape.height, layout::kPromptFont,
                      /*closable=*/false);
  if (!dialog.created()) return false;
  if (prompt.kind() == ReaderPromptKind::kDetailed) {
    layout::AddTransactionRows(dialog, request.texts, true);
  }
  for (const layout::StaticText& text : shape.texts) {
    dialog.AddLabel(text.id, text.rect, text.instruction ? request.instruction : text.text,
                    text.colour);
  }
  dialog.OnKeys([&prompt] { prompt.Enter(); }, [&prompt] { prompt.Escape(); });

  JobRunner job;
  dialog.OnPosted(kJobDone,
                  [&prompt](LPARAM result) { prompt.JobDone(static_cast<int32_t>(result)); });
  prompt.Open();
  // Two timers that both count: the job runs about two periods after opening.
  for (int timer = 0; timer < 2; ++timer) {
    dialog.AddTimer(options.tick_ms, [&prompt, &job, &dialog] {
      if (prompt.Tick()) job.Start(prompt, dialog.window());
    });
  }
  dialog.RunUntil([&prompt] { return prompt.closed(); },
                  ShownHook(options, static_cast<int32_t>(prompt.kind())));
  job.Finish(prompt);
  if (!prompt.closed()) prompt.Escape();
  return true;
}

}  // namespace qvl::win32ui
