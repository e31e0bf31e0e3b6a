// The reader prompts and the transaction rows they share with the
// confirmation dialog.
#include <span>

#include "ui/gtk/views.h"
#include "ui/models/reader_prompt_model.h"

namespace qvl::gtkui {
namespace {

using enum TextColour;

// A static text of a template; instruction marks the control that shows
// the instruction line handed to the prompt.
struct StaticText {
  int id;
  UnitRect rect;
  const char* text;
  TextColour colour = kDefault;
  bool instruction = false;
};

struct PromptTemplate {
  int width, height;
  std::span<const StaticText> texts;
};

constexpr char kOn[] = "請在";
constexpr char kReader[] = "二代晶片卡讀卡機";
constexpr char kOperate[] = "操作：";
constexpr char kConfirm[] = "確認";
constexpr char kOr[] = "或";
constexpr char kCancel[] = "取消";
constexpr char kAbandon[] = "鍵放棄交易";
constexpr char kWithin60[] = "您需在60秒的時間內完成交易確認，否則交易將取消。";

// clang-format off
constexpr StaticText kPinPrompt[] = {
    {201, {12, 8, 17, 8}, kOn},
    {205, {32, 8, 68, 8}, kReader, kBlue},
    {206, {102, 8, 37, 8}, kOperate},
    {202, {19, 18, 191, 8}, nullptr, kDefault, true},
    {207, {210, 19, 18, 8}, kConfirm, kRed},
    {203, {19, 29, 8, 8}, kOr},
    {208, {29, 29, 18, 8}, kCancel, kRed},
    {209, {49, 29, 51, 8}, kAbandon},
    {204, {12, 40, 201, 8}, kWithin60, kRed},
};

constexpr StaticText kShortPrompt[] = {
    {201, {12, 8, 17, 8}, kOn},
    {205, {32, 8, 69, 8}, kReader, kBlue},
    {206, {104, 8, 25, 8}, kOperate},
    {203, {16, 19, 11, 8}, "按"},
    {208, {29, 19, 17, 8}, kConfirm, kRed},
    {209, {50, 19, 99, 8}, "鍵繼續進行交易 (多次)"},
    {210, {16, 29, 195, 8}, nullptr, kDefault, true},
    {211, {215, 29, 18, 8}, kConfirm, kRed},
    {207, {16, 39, 8, 8}, kOr},
    {212, {26, 39, 18, 8}, kCancel, kRed},
    {213, {46, 39, 55, 8}, kAbandon},
    {204, {12, 52, 200, 8}, kWithin60, kRed},
};

constexpr StaticText kDetailedPrompt[] = {
    {211, {5, 75, 17, 8}, kOn},
    {215, {25, 75, 70, 8}, kReader, kBlue},
    {216, {96, 75, 33, 8}, kOperate},
    {212, {5, 85, 201, 8}, nullptr, kDefault, true},
    {0, {5, 96, 24, 8}, "並按"},
    {217, {30, 96, 18, 8}, kConfirm, kRed},
    {213, {52, 96, 8, 8}, kOr},
    {218, {66, 96, 18, 8}, kCancel, kRed},
    {219, {88, 96, 41, 8}, kAbandon},
    {214, {6, 107, 192, 8}, kWithin60, kRed},
};

// Header lines, then label and value of each row.
constexpr UnitRect kHeaderRects[] = {{5, 4, 158, 8}, {6, 4, 160, 9}};
constexpr UnitRect kLabelRects[] = {{5, 13, 34, 9}, {5, 28, 34, 9}, {5, 41, 34, 8}, {5, 54, 34, 8}};
constexpr UnitRect kValueRects[] = {{50, 13, 107, 9}, {50, 28, 107, 9}, {50, 41, 107, 9},
                                    {50, 55, 107, 9}};
// clang-format on

PromptTemplate TemplateOf(ReaderPromptKind kind) {
  switch (kind) {
    case ReaderPromptKind::kPin:
      return {247, 56, kPinPrompt};
    case ReaderPromptKind::kShort:
      return {249, 75, kShortPrompt};
    case ReaderPromptKind::kDetailed:
      break;
  }
  return {222, 120, kDetailedPrompt};
}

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

void AddTransactionRows(DialogWindow& dialog, const TransactionTexts& texts, bool sunken_values) {
  dialog.AddLabel(209, kHeaderRects[0], texts.header1);
  dialog.AddLabel(210, kHeaderRects[1], texts.header2);
  for (int row = 0; row < TransactionTexts::kRows; ++row) {
    const auto at = static_cast<size_t>(row);
    dialog.AddLabel(201 + row, kLabelRects[at], texts.labels[at]);
    if (!texts.ShowsValue(row)) continue;
    if (sunken_values) {
      dialog.AddSunkenValue(205 + row, kValueRects[at], texts.values[at]);
    } else {
      dialog.AddLabel(205 + row, kValueRects[at], texts.values[at]);
    }
  }
}

int32_t RunReaderPromptView(ReaderPrompt& prompt, const GtkPromptOptions& options) {
  const PromptTemplate layout = TemplateOf(prompt.kind());
  const ReaderPromptRequest& request = prompt.request();
  DialogWindow dialog(request.title, layout.width, layout.height, kKaiFont, /*closable=*/false);
  if (prompt.kind() == ReaderPromptKind::kDetailed) {
    AddTransactionRows(dialog, request.texts, true);
  }
  for (const StaticText& text : layout.texts) {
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
