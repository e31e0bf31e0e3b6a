// The Win32 dialogs under Wine, shown by one process and answered by a
// scripted user in a second one through window messages, as another
// program on the desktop would (tests/windows/win32-dialog-test runs both).
//   win32_dialog_user prepare             font substitutes and Wine-drawn frames
//   win32_dialog_user show CASE           shows the case's dialog, prints
//                                         "ready HWND X Y WIDTH HEIGHT", checks the outcome
//   win32_dialog_user answer CASE HWND    acts on the dialog as the user
// Each role exits 0 when what it saw is what the case expects.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <string_view>

#include "ui/models/dialog_layouts.h"
#include "ui/win32/dialog_window.h"
#include "ui/win32/win32_prompts.h"
#include "window_user.h"

namespace {

using qvl::win32ui::Wide;

// Named events through which the two processes stand in for the reader and
// the card: the job started, the user confirmed on the reader, the card is
// out of the reader.
constexpr wchar_t kJobStarted[] = L"Local\\QvlTestJobStarted";
constexpr wchar_t kReaderConfirmed[] = L"Local\\QvlTestReaderConfirmed";
constexpr wchar_t kCardOut[] = L"Local\\QvlTestCardOut";
constexpr DWORD kPatienceMs = 20000;

using qvl::window_user::TextOf;

template <typename Condition>
bool WaitFor(Condition condition) {
  return qvl::window_user::WaitFor(condition, kPatienceMs);
}

HANDLE Event(const wchar_t* name) {
  return CreateEventW(nullptr, TRUE, FALSE, name);
}

int Fail(const char* what) {
  std::printf("FAILED: %s\n", what);
  std::fflush(stdout);
  return 1;
}

// ---- The user's side ----

// A click as the mouse makes it: press and release inside the control.
void Click(HWND dialog, int id) {
  HWND control = GetDlgItem(dialog, id);
  const LPARAM centre = MAKELPARAM(5, 5);
  SendMessageW(control, WM_LBUTTONDOWN, MK_LBUTTON, centre);
  SendMessageW(control, WM_LBUTTONUP, 0, centre);
}

void Press(HWND dialog, WPARAM key) {
  PostMessageW(dialog, WM_KEYDOWN, key, 0);
}

void PushButton(HWND dialog, int id) {
  SendMessageW(GetDlgItem(dialog, id), BM_CLICK, 0, 0);
}

bool Answers(HWND dialog) {
  DWORD_PTR result = 0;
  return SendMessageTimeoutW(dialog, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 2000, &result) != 0;
}

// Learns the shuffled order by clicking every position and reading the
// entry field, clears, then enters 1 2 3 4 and confirms.
int AnswerKeypad(HWND dialog) {
  namespace shape = qvl::layout::keypad;
  HWND entry = GetDlgItem(dialog, shape::kEntryId);
  if ((GetWindowLongPtrW(entry, GWL_STYLE) & ES_READONLY) == 0) return Fail("entry is typeable");
  std::map<wchar_t, int> position_of;
  for (int id : shape::kPositionIds) {
    Click(dialog, id);
    const std::wstring text = TextOf(entry);
    if (text.empty()) return Fail("a digit click entered nothing");
    position_of[text.back()] = id;
  }
  if (position_of.size() != 10) return Fail("the ten positions do not hold ten digits");
  Click(dialog, shape::kClearId);
  if (!TextOf(entry).empty()) return Fail("clear left digits");
  for (wchar_t digit : std::wstring(L"1234")) Click(dialog, position_of[digit]);
  if (TextOf(entry) != L"1234") return Fail("entry does not show 1234");
  PushButton(dialog, shape::kOk.id);
  return 0;
}

int AnswerEscape(HWND dialog) {
  Press(dialog, VK_ESCAPE);
  return 0;
}

// The job blocks on the reader: the window must keep answering, Enter must
// wait for the job, and the user's confirmation on the reader ends it.
int AnswerReaderPrompt(HWND dialog, int warning_id) {
  if (TextOf(GetDlgItem(dialog, warning_id)) !=
      Wide("您需在60秒的時間內完成交易確認，否則交易將取消。")) {
    return Fail("the prompt's warning text");
  }
  HANDLE started = Event(kJobStarted);
  if (WaitForSingleObject(started, kPatienceMs) != WAIT_OBJECT_0) return Fail("no job started");
  if (!Answers(dialog)) return Fail("the window stopped answering while the job ran");
  Press(dialog, VK_RETURN);  // ignored: the command is on its way
  if (!Answers(dialog)) return Fail("the window stopped answering");
  SetEvent(Event(kReaderConfirmed));
  return 0;
}

int AnswerPinPrompt(HWND dialog) {
  return AnswerReaderPrompt(dialog, 204);
}
int AnswerDetailedPrompt(HWND dialog) {
  return AnswerReaderPrompt(dialog, 214);
}

// Pulls the card out and puts it back; OK becomes usable only then.
int AnswerConfirmation(HWND dialog) {
  HWND ok = GetDlgItem(dialog, qvl::layout::confirmation::kOk.id);
  if (IsWindowEnabled(ok)) return Fail("OK usable before the card went out");
  HANDLE card_out = Event(kCardOut);
  SetEvent(card_out);
  HWND countdown = GetDlgItem(dialog, qvl::layout::confirmation::kCountdownId);
  // The tick that sees the card go out leaves the countdown as it was; two
  // refreshes after setting the event mean that tick has passed.
  for (int refresh = 0; refresh < 2; ++refresh) {
    const std::wstring before = TextOf(countdown);
    if (!WaitFor([&] { return TextOf(countdown) != before; })) return Fail("no tick");
  }
  if (IsWindowEnabled(ok)) return Fail("OK usable with the card out");
  ResetEvent(card_out);
  if (!WaitFor([&] { return IsWindowEnabled(ok) != FALSE; })) return Fail("OK never enabled");
  PushButton(dialog, qvl::layout::confirmation::kOk.id);
  return 0;
}

int AnswerTimeout(HWND dialog) {
  if (IsWindowEnabled(GetDlgItem(dialog, 1))) return Fail("OK usable at once");
  if (!WaitFor([&] { return IsWindow(dialog) == FALSE; })) return Fail("no countdown end");
  return 0;
}

int AnswerMessageBox(HWND dialog) {
  if (TextOf(GetDlgItem(dialog, qvl::layout::message_box::kTextId)) != Wide("請插入晶片卡")) {
    return Fail("the message's text");
  }
  PushButton(dialog, qvl::layout::message_box::kOk.id);
  return 0;
}

// ---- The program's side ----

qvl::TransactionTexts TransferTexts() {
  qvl::TransactionTexts texts;
  texts.labels = {"轉出帳號", "轉入帳號", "金額", "手續費"};
  texts.values = {"0123-456-789012", "9876-543-210987", "NT$ 1,000", "NT$ 15"};
  return texts;
}

// A job that stands in for the card exchange: it waits until the user
// confirms on the reader, and notes the thread it ran on.
struct ReaderJob {
  DWORD thread = 0;
  qvl::ReaderPadJob Job() {
    return [this] {
      thread = GetCurrentThreadId();
      // Held before the user hears of the job: a confirmation set on an
      // event nobody holds yet would go with the user's process.
      HANDLE confirmed = Event(kReaderConfirmed);
      SetEvent(Event(kJobStarted));
      if (WaitForSingleObject(confirmed, kPatienceMs) != WAIT_OBJECT_0) return 0;
      return 0x9000;
    };
  }
};

int ShowReaderPrompt(qvl::PromptPort& port, qvl::ReaderPromptKind kind) {
  ReaderJob job;
  qvl::ReaderPromptRequest request;
  request.kind = kind;
  request.title = kind == qvl::ReaderPromptKind::kPin ? "密碼認證" : "轉帳交易";
  request.instruction = kind == qvl::ReaderPromptKind::kDetailed
                            ? "並依照字幕顯示需要按讀卡機上數字鍵輸入密碼"
                            : "並依照字幕顯示需要按讀卡機上數字鍵輸入密碼並按";
  request.reader_type = 2;
  request.texts = TransferTexts();
  request.job = job.Job();
  const int32_t result = port.RunReaderPrompt(request);
  std::printf("outcome %d\n", result);
  if (result != 0x9000) return Fail("the prompt's result is not the job's");
  if (job.thread == 0 || job.thread == GetCurrentThreadId()) return Fail("job not on a worker");
  return 0;
}

int ShowKeypad(qvl::PromptPort& port, int32_t outcome, const char* digits) {
  const qvl::KeypadResult result = port.RunKeypad();
  std::printf("outcome %d digits %s\n", result.outcome, result.digits.c_str());
  return result.outcome == outcome && result.digits == digits ? 0 : Fail("keypad outcome");
}

int ShowConfirmation(qvl::PromptPort& port, int32_t expected) {
  HANDLE card_out = Event(kCardOut);
  ResetEvent(card_out);
  qvl::ConfirmationRequest request;
  request.title = "轉帳交易確認";
  request.texts = TransferTexts();
  request.card_absent = [card_out]() -> std::optional<bool> {
    return WaitForSingleObject(card_out, 0) == WAIT_OBJECT_0;
  };
  const int32_t result = port.RunConfirmation(request);
  std::printf("outcome %d\n", result);
  return result == expected ? 0 : Fail("confirmation outcome");
}

// Moving to a monitor of twice the DPI lays the dialog out again at twice
// the size: the system sends WM_DPICHANGED with the rectangle it suggests.
bool g_relaid_out = false;
void MoveToDoubleDpi(HWND dialog) {
  auto width_of = [](HWND window) {
    RECT rect{};
    GetWindowRect(window, &rect);
    return static_cast<double>(rect.right - rect.left);
  };
  HWND ok = GetDlgItem(dialog, qvl::layout::message_box::kOk.id);
  const double ok_before = width_of(ok);
  RECT client{};
  GetClientRect(dialog, &client);
  const double client_before = client.right;
  RECT suggested{};
  GetWindowRect(dialog, &suggested);
  const UINT dpi = 2 * USER_DEFAULT_SCREEN_DPI;
  SendMessageW(dialog, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
  GetClientRect(dialog, &client);
  const double ok_ratio = width_of(ok) / ok_before;
  const double client_ratio = client.right / client_before;
  std::printf("relaid out: button x%.2f, window x%.2f\n", ok_ratio, client_ratio);
  g_relaid_out = ok_ratio > 1.7 && ok_ratio < 2.3 && client_ratio > 1.7 && client_ratio < 2.3;
}

// The host's caller went away while the keypad was open: the port ends it
// as cancelled, from the dialog thread's loop, and shows nothing more.
qvl::Win32PromptPort* g_port = nullptr;
void CancelAllSoon(HWND) {
  SetTimer(nullptr, 0, 50, [](HWND, UINT, UINT_PTR timer, DWORD) {
    KillTimer(nullptr, timer);
    g_port->CancelAll();
  });
}

int ShowCancelledKeypad(qvl::PromptPort& port) {
  const qvl::KeypadResult keypad = port.RunKeypad();
  qvl::ReaderPromptRequest request;
  bool ran = false;
  request.job = [&ran] {
    ran = true;
    return 0x9000;
  };
  const int32_t prompt = port.RunReaderPrompt(request);
  const int32_t message = port.ShowMessageBox("請插入晶片卡", "晶片卡");
  std::printf("outcome %d, then %d and %d\n", keypad.outcome, prompt, message);
  return keypad.outcome == qvl::kKeypadCancel && prompt == qvl::kPromptCancel && !ran &&
                 message == 0
             ? 0
             : Fail("cancel all");
}

int AnswerNothing(HWND dialog) {
  return WaitFor([&] { return IsWindow(dialog) == FALSE; }) ? 0 : Fail("the dialog stayed");
}

struct Case {
  const char* name;
  uint32_t tick_ms;
  int (*show)(qvl::PromptPort&);
  int (*answer)(HWND);
  void (*on_shown)(HWND) = nullptr;  // in the showing process, before "ready"
};

const Case kCases[] = {
    {"keypad", 1000, [](qvl::PromptPort& port) { return ShowKeypad(port, qvl::kKeypadOk, "1234"); },
     AnswerKeypad},
    {"keypad-cancel", 1000,
     [](qvl::PromptPort& port) { return ShowKeypad(port, qvl::kKeypadCancel, ""); }, AnswerEscape},
    {"pin-prompt", 100,
     [](qvl::PromptPort& port) { return ShowReaderPrompt(port, qvl::ReaderPromptKind::kPin); },
     AnswerPinPrompt},
    {"short-prompt", 100,
     [](qvl::PromptPort& port) { return ShowReaderPrompt(port, qvl::ReaderPromptKind::kShort); },
     AnswerPinPrompt},
    {"detailed-prompt", 100,
     [](qvl::PromptPort& port) { return ShowReaderPrompt(port, qvl::ReaderPromptKind::kDetailed); },
     AnswerDetailedPrompt},
    // Escape before the third tick: cancelled, no card command.
    {"pin-prompt-escape", 1000,
     [](qvl::PromptPort& port) {
       qvl::ReaderPromptRequest request;
       request.title = "密碼認證";
       bool ran = false;
       request.job = [&ran] {
         ran = true;
         return 0x9000;
       };
       const int32_t result = port.RunReaderPrompt(request);
       std::printf("outcome %d\n", result);
       return result == qvl::kPromptCancel && !ran ? 0 : Fail("escape outcome");
     },
     AnswerEscape},
    {"confirmation", 100,
     [](qvl::PromptPort& port) { return ShowConfirmation(port, qvl::kTransferDlgOk); },
     AnswerConfirmation},
    {"confirmation-timeout", 100,
     [](qvl::PromptPort& port) { return ShowConfirmation(port, qvl::kTransferDlgTimedOut); },
     AnswerTimeout},
    {"message-box", 1000,
     [](qvl::PromptPort& port) {
       const int32_t result = port.ShowMessageBox("請插入晶片卡", "晶片卡");
       std::printf("outcome %d\n", result);
       return result == qvl::kMessageBoxOk ? 0 : Fail("message box outcome");
     },
     AnswerMessageBox},
    {"message-box-dpi", 1000,
     [](qvl::PromptPort& port) {
       const int32_t result = port.ShowMessageBox("請插入晶片卡", "晶片卡");
       std::printf("outcome %d\n", result);
       return result == qvl::kMessageBoxOk && g_relaid_out ? 0 : Fail("DPI change");
     },
     AnswerMessageBox, MoveToDoubleDpi},
    {"keypad-cancel-all", 1000, ShowCancelledKeypad, AnswerNothing, CancelAllSoon},
};

const Case* FindCase(std::string_view name) {
  for (const Case& test_case : kCases) {
    if (name == test_case.name) return &test_case;
  }
  return nullptr;
}

bool SetString(HKEY root, const wchar_t* key, const std::wstring& name, const std::wstring& value) {
  HKEY opened = nullptr;
  if (RegCreateKeyExW(root, key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &opened, nullptr) !=
      ERROR_SUCCESS) {
    return false;
  }
  const LONG status =
      RegSetValueExW(opened, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                     static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(opened);
  return status == ERROR_SUCCESS;
}

// The prefix renders the template fonts with the desktop's Kai and Ming
// faces, and Wine draws the windows' frames itself (there is no window
// manager on the test display).
int Prepare() {
  constexpr wchar_t kSubstitutes[] =
      L"Software\\Microsoft\\Windows NT\\CurrentVersion\\FontSubstitutes";
  const bool fonts =
      SetString(HKEY_LOCAL_MACHINE, kSubstitutes, Wide("標楷體"), L"AR PL UKai TW") &&
      SetString(HKEY_LOCAL_MACHINE, kSubstitutes, Wide("新細明體"), L"AR PL UMing TW");
  const bool frames = SetString(HKEY_CURRENT_USER, L"Software\\Wine\\X11 Driver", L"Managed", L"N");
  // The captions are drawn in the system's caption face, which has no Han
  // glyphs here: it falls back to the Ming face, as a Windows caption font
  // falls back to the system's Traditional Chinese face.
  HKEY link = nullptr;
  constexpr wchar_t kSystemLink[] =
      L"Software\\Microsoft\\Windows NT\\CurrentVersion\\FontLink\\SystemLink";
  constexpr wchar_t kFallback[] = L"uming.ttc,AR PL UMing TW\0";
  bool links = RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSystemLink, 0, nullptr, 0, KEY_SET_VALUE,
                               nullptr, &link, nullptr) == ERROR_SUCCESS;
  for (const wchar_t* face : {L"Tahoma", L"MS Shell Dlg", L"Microsoft Sans Serif"}) {
    links = links &&
            RegSetValueExW(link, face, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(kFallback),
                           sizeof(kFallback)) == ERROR_SUCCESS;
  }
  if (link != nullptr) RegCloseKey(link);
  return fonts && frames && links ? 0 : Fail("cannot write the prefix's settings");
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view role = argc > 1 ? argv[1] : "";
  if (role == "prepare") return Prepare();
  const Case* test_case = argc > 2 ? FindCase(argv[2]) : nullptr;
  if (test_case == nullptr) {
    std::fprintf(stderr, "usage: win32_dialog_user prepare | show CASE | answer CASE HWND\n");
    return 2;
  }
  if (role == "show") {
    qvl::EnablePerMonitorDpiAwareness();
    bool announced = false;
    qvl::Win32PromptOptions options;
    options.tick_ms = test_case->tick_ms;
    options.shown = [&announced, test_case](HWND window, int32_t) {
      if (announced) return;
      announced = true;
      if (test_case->on_shown != nullptr) test_case->on_shown(window);
      RECT frame{};
      GetWindowRect(window, &frame);
      std::printf("ready %llu %ld %ld %ld %ld\n",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(window)), frame.left,
                  frame.top, frame.right - frame.left, frame.bottom - frame.top);
      std::fflush(stdout);
    };
    qvl::Win32PromptPort port(options);
    g_port = &port;
    return test_case->show(port);
  }
  if (role == "answer" && argc > 3) {
    HWND dialog =
        reinterpret_cast<HWND>(static_cast<uintptr_t>(std::strtoull(argv[3], nullptr, 10)));
    // A dialog that ends by itself may be gone before the user looks.
    if (!IsWindow(dialog)) return test_case->answer == AnswerNothing ? 0 : Fail("no such window");
    return test_case->answer(dialog);
  }
  return 2;
}
