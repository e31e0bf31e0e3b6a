// The reader prompts and the transaction rows they share with the
// confirmation dialog.
#include "ui/gtk/views.h"
#include "ui/models/reader_prompt_model.h"

namespace qvl::gtkui {
namespace {

// The card job runs on a worker thread of GLib's pool while this thread
// keeps running the dialog's main loop; its result is delivered back to
// this loop. The prompt stays open (keys ignored) until then, so the loop
// that runs the dialog outlives the job.
void RunJobInThread(GTask* task, gpointer, gpointer data, GCancellable*) {
  const auto* prompt = static_cast<const ReaderPrompt*>(data);
  g_task_return_int(task, prompt->request().job());
}

void JobFinished(GObject*, GAsyncResult* result, gpointer data) {
  const gssize value = g_task_propagate_int(G_TASK(result), nullptr);
  static_cast<ReaderPrompt*>(data)->JobDone(static_cast<int32_t>(value));
}

void StartJob(ReaderPrompt& prompt) {
  GTask* task = g_task_new(nullptr, nullptr, JobFinished, &prompt);
  g_task_set_task_data(task, &prompt, nullptr);
  g_task_run_in_thread(task, RunJobInThread);
  g_object_unref(task);
}

}  // namespace

int32_t RunReaderPromptView(ReaderPrompt& prompt, const GtkPromptOptions& options) {
  const layout::PromptTemplate shape = layout::ReaderPromptTemplate(prompt.kind());
  const ReaderPromptRequest& request = prompt.request();
  DialogWindow dialog(request.title, shape.width, shape.height, FontOf(layout::kPromptFont),
                      /*closable=*/false);
  if (prompt.kind() == ReaderPromptKind::kDetailed) {
    layout::AddTransactionRows(dialog, request.texts, true);
  }
  for (const layout::StaticText& text : shape.texts) {
    dialog.AddLabel(text.id, text.rect, text.instruction ? request.instruction : text.text,
                    text.colour);
  }
  dialog.OnKeys([&prompt] { prompt.Enter(); }, [&prompt] { prompt.Escape(); });

  prompt.Open();
  // Two timers that both count: the job runs about two periods after opening.
  for (int timer = 0; timer < 2; ++timer) {
    dialog.AddTimer(options.tick_ms, [&prompt] {
      if (prompt.Tick()) StartJob(prompt);
    });
  }
  dialog.RunUntil([&prompt] { return prompt.closed(); },
                  ShownHook(options, static_cast<int32_t>(prompt.kind())));
  return prompt.result();
}

}  // namespace qvl::gtkui
