/*
 * Talks to the emulator over its Unix-domain control socket, with one connection per request.
 * Request sends a single line and collects reply lines up to a lone ".", and every public call
 * builds a verb line and reads that reply. A reply counts only when its first line is "ok";
 * anything else goes into error_. Request clears error_ first, so error() always describes the
 * latest call. Status and Log turn reply lines into structs, while WaitForReader and SwapCard
 * watch the card from pcscd's side through pcsc-lite.
 */
#include "sim_control.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <winscard.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

namespace fisc_sim {

namespace {

// One deadline covers the whole reply, not each read, so even a slow trickle of bytes ends after
// 10 seconds.
constexpr int kReplyTimeoutMs = 10000;

std::vector<std::string_view> SplitFields(std::string_view text) {
  std::vector<std::string_view> fields;
  size_t pos = 0;
  while (pos < text.size()) {
    // Only spaces separate fields, and a run of them counts as one: "a  b" gives {"a", "b"} with
    // no empty field. A tab stays inside its field.
    size_t start = text.find_first_not_of(' ', pos);
    if (start == std::string_view::npos) break;
    size_t end = text.find(' ', start);
    if (end == std::string_view::npos) end = text.size();
    fields.push_back(text.substr(start, end - start));
    pos = end;
  }
  return fields;
}

bool ParseInt(std::string_view text, int* value) {
  // Allowing at most nine digits keeps the result below 1,000,000,000, inside int. No sign is
  // accepted, and *value is left alone on failure.
  if (text.empty() || text.size() > 9) return false;
  int v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  *value = v;
  return true;
}

bool ParseFlag(std::string_view text, bool* value) {
  if (text == "1" || text == "true") {
    *value = true;
  } else if (text == "0" || text == "false") {
    *value = false;
  } else {
    return false;
  }
  return true;
}

bool IsPinText(std::string_view text) {
  // Accepts up to 16 decimal digits; the empty string also passes.
  if (text.size() > 16) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Closes the descriptor when the request ends, whichever way it ends.
struct SocketGuard {
  int fd;
  ~SocketGuard() {
    // A failed socket() leaves -1 here, which is not closed.
    if (fd >= 0) close(fd);
  }
};

bool SendAll(int fd, const std::string& text) {
  size_t sent = 0;
  while (sent < text.size()) {
    ssize_t n = send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    // A partial send advances the offset and loops, and 0 counts as failure so the loop cannot
    // spin. MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE.
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

std::map<std::string, std::string> KeyValues(const std::vector<std::string>& lines) {
  std::map<std::string, std::string> values;
  for (const std::string& line : lines) {
    size_t eq = line.find('=');
    // Each line splits at its first '=', so a value may itself contain '='. Lines without one are
    // dropped, and a repeated key keeps its last value.
    if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return values;
}

// The emulator runs elsewhere: a relative card file is made absolute here.
std::string WithPath(const char* verb, const std::string& path) {
  // An empty path sends the bare verb, and the emulator then uses its own file. If getcwd fails, a
  // relative path goes out unchanged. From /work, ("insert", "cards/a.ini") becomes "insert
  // /work/cards/a.ini".
  if (path.empty()) return verb;
  if (path.front() == '/') return std::string(verb) + " " + path;
  char cwd[4096];
  if (getcwd(cwd, sizeof(cwd)) == nullptr) return std::string(verb) + " " + path;
  return std::string(verb) + " " + cwd + "/" + path;
}

}  // namespace

std::string DefaultControlPath() {
  const char* path = std::getenv("FISC_SIM_CONTROL");
  // An empty variable counts as unset.
  if (path != nullptr && *path != '\0') return path;
  return "/tmp/qvl-card-stack/sim0.sock";
}

std::string FormatReaderUser(const ReaderUser& user) {
  // All five fields are always written. ApplyReaderFields on this text rebuilds the same settings
  // when both PINs pass IsPinText and delay_ms is not negative.
  std::string text = user.action == ReaderAction::kCancel ? "action=cancel" : "action=complete";
  text += " pin=" + user.pad_pin;
  text += " newpin=" + user.pad_new_pin;
  text += " delay=" + std::to_string(user.delay_ms);
  text += user.confirm_transactions ? " confirm=1" : " confirm=0";
  return text;
}

bool ApplyReaderFields(std::string_view text, ReaderUser* user, std::string* error) {
  // Changes go to a copy, which replaces *user only after every field passes, so one bad field
  // leaves *user as it was. Empty text succeeds and changes nothing.
  ReaderUser updated = *user;
  for (std::string_view field : SplitFields(text)) {
    size_t eq = field.find('=');
    std::string_view key = field.substr(0, eq);
    std::string_view value = eq == std::string_view::npos ? "" : field.substr(eq + 1);
    bool ok = eq != std::string_view::npos;
    // A field with no '=' fails, and the error then names the whole field as its key.
    if (!ok) {
    } else if (key == "action") {
      ok = value == "complete" || value == "cancel";
      updated.action = value == "cancel" ? ReaderAction::kCancel : ReaderAction::kComplete;
    } else if (key == "pin") {
      ok = IsPinText(value);
      updated.pad_pin = value;
    } else if (key == "newpin") {
      ok = IsPinText(value);
      updated.pad_new_pin = value;
    } else if (key == "delay") {
      ok = ParseInt(value, &updated.delay_ms);
    } else if (key == "confirm") {
      ok = ParseFlag(value, &updated.confirm_transactions);
    } else {
      ok = false;
    }
    if (!ok) {
      *error = "bad reader field '" + std::string(key) + "'";
      return false;
    }
  }
  *user = updated;
  return true;
}

SimControl::SimControl(std::string socket_path) : socket_path_(std::move(socket_path)) {}

std::optional<std::vector<std::string>> SimControl::Request(const std::string& line) {
  error_.clear();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The check leaves room for the terminating NUL, which the memcpy of size() + 1 bytes copies
  // along.
  if (socket_path_.size() >= sizeof(address.sun_path)) {
    error_ = "control socket path too long";
    return std::nullopt;
  }
  std::memcpy(address.sun_path, socket_path_.c_str(), socket_path_.size() + 1);
  SocketGuard sock{socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)};
  if (sock.fd < 0 ||
      connect(sock.fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    // errno comes from socket() or connect(), whichever of the two failed.
    error_ = "card emulator not reachable at " + socket_path_ + ": " + std::strerror(errno);
    return std::nullopt;
  }
  if (!SendAll(sock.fd, line + "\n")) {
    error_ = "cannot send to the card emulator";
    return std::nullopt;
  }
  std::string received;
  std::vector<std::string> lines;
  size_t line_start = 0;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kReplyTimeoutMs);
  for (;;) {
    size_t newline;
    // Only complete lines are taken. A trailing partial line stays in received until more data
    // arrives, and line_start stops consumed text from being scanned again.
    while ((newline = received.find('\n', line_start)) != std::string::npos) {
      std::string reply_line = received.substr(line_start, newline - line_start);
      line_start = newline + 1;
      if (reply_line == ".") {
        // The first reply line decides the result. "ok" is dropped and the remaining lines are
        // returned. Any other first line becomes the error, minus an "error " prefix, so "error no
        // card" leaves "no card". Anything after the "." is ignored.
        if (lines.empty() || lines.front() != "ok") {
          error_ = lines.empty() ? "empty reply" : lines.front();
          if (error_.rfind("error ", 0) == 0) error_.erase(0, 6);
          return std::nullopt;
        }
        lines.erase(lines.begin());
        return lines;
      }
      lines.push_back(std::move(reply_line));
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd pfd{sock.fd, POLLIN, 0};
    // The remaining time is recomputed on each round. An expired deadline, a poll time-out and a
    // poll error all end the request.
    if (left.count() <= 0 || poll(&pfd, 1, static_cast<int>(left.count())) <= 0) {
      error_ = "no reply from the card emulator";
      return std::nullopt;
    }
    char buffer[4096];
    ssize_t n = recv(sock.fd, buffer, sizeof(buffer), 0);
    // recv returning 0 means the emulator closed the connection before sending ".".
    if (n <= 0) {
      error_ = "the card emulator closed the control connection";
      return std::nullopt;
    }
    received.append(buffer, static_cast<size_t>(n));
  }
}

bool SimControl::Ping() {
  return Request("ping").has_value();
}
bool SimControl::Pull() {
  return Request("pull").has_value();
}
bool SimControl::ClearLog() {
  return Request("clear-log").has_value();
}
bool SimControl::Quit() {
  return Request("quit").has_value();
}

bool SimControl::PullAtCommand(int k) {
  return Request("fault pull " + std::to_string(k)).has_value();
}

bool SimControl::FailAtCommand(int k, uint16_t status_word) {
  char status[8];
  // Formats four uppercase hex digits: 0x6A82 becomes "6A82", which fits the 8-byte buffer with
  // its NUL.
  std::snprintf(status, sizeof(status), "%04X", status_word);
  return Request("fault sw " + std::to_string(k) + " " + status).has_value();
}

bool SimControl::ClearFault() {
  return Request("fault clear").has_value();
}

bool SimControl::Insert(const std::string& card_file) {
  return Request(WithPath("insert", card_file)).has_value();
}

bool SimControl::Reload(const std::string& card_file) {
  return Request(WithPath("reload", card_file)).has_value();
}

bool SimControl::SetReaderUser(const ReaderUser& user) {
  return Request("reader " + FormatReaderUser(user)).has_value();
}

std::optional<SimStatus> SimControl::Status() {
  auto lines = Request("status");
  if (!lines) return std::nullopt;
  auto values = KeyValues(*lines);
  // operator[] inserts an empty value for a missing key. A missing flag therefore reads false, and
  // a missing number reads -1 because ParseInt rejects the empty string.
  auto flag = [&](const char* key) { return values[key] == "1"; };
  auto number = [&](const char* key) {
    int v = 0;
    return ParseInt(values[key], &v) ? v : -1;
  };
  SimStatus status;
  status.inserted = flag("inserted");
  status.linked = flag("linked");
  status.powered = flag("powered");
  status.card_file = values["card_file"];
  status.pin_tries = number("pin_tries");
  status.max_pin_tries = number("max_pin_tries");
  status.icc_seq_no = values["icc_seq_no"];
  status.pin_verified = flag("pin_verified");
  status.key_authenticated = flag("key_authenticated");
  status.application_selected = flag("application_selected");
  status.current_file = values["current_file"];
  status.last_random = values["last_random"];
  status.apdu_count = number("apdu_count");
  status.fault = values["fault"];
  std::string reader_error;
  // The reader settings are rebuilt as field text so that ApplyReaderFields validates them. The
  // reply carries no PINs, so those stay empty, and a missing or unknown reader_action fails the
  // whole call.
  if (!ApplyReaderFields("action=" + values["reader_action"] + " delay=" + values["reader_delay"] +
                             " confirm=" + values["reader_confirm"],
                         &status.reader, &reader_error)) {
    error_ = "unexpected status reply: " + reader_error;
    return std::nullopt;
  }
  return status;
}

std::optional<std::vector<ApduExchange>> SimControl::Log() {
  auto lines = Request("log");
  if (!lines) return std::nullopt;
  std::vector<ApduExchange> log;
  for (const std::string& line : *lines) {
    size_t blank = line.find(' ');
    ApduExchange exchange;
    // Each line is the command hex, a blank, then the response hex. With no blank, the response
    // stays empty.
    exchange.command = line.substr(0, blank);
    if (blank != std::string::npos) exchange.response = line.substr(blank + 1);
    log.push_back(std::move(exchange));
  }
  return log;
}

std::optional<std::string> SimControl::ReadRecord(uint16_t file_id, int record) {
  char line[32];
  // File 0x0010, record 1 gives "record 0010 1". An ok reply with no lines comes back as an empty
  // string.
  std::snprintf(line, sizeof(line), "record %04X %d", file_id, record);
  auto lines = Request(line);
  if (!lines) return std::nullopt;
  return lines->empty() ? std::string() : lines->front();
}

bool WaitForReader(const std::string& reader, bool present, int timeout_ms, std::string* error) {
  SCARDCONTEXT context = 0;
  LONG rv = SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &context);
  if (rv != SCARD_S_SUCCESS) {
    *error = std::string("pcscd not reachable: ") + pcsc_stringify_error(rv);
    return false;
  }
  SCARD_READERSTATE state{};
  state.szReader = reader.c_str();
  // SCARD_STATE_UNAWARE makes the first SCardGetStatusChange report the current state at once
  // instead of waiting for a change.
  state.dwCurrentState = SCARD_STATE_UNAWARE;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  bool reached = false;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // The remaining time is clamped at 0. Once the deadline has passed, the call only checks the
    // state and returns a time-out if it does not match.
    rv = SCardGetStatusChange(context, static_cast<DWORD>(std::max<int64_t>(left.count(), 0)),
                              &state, 1);
    if (rv == SCARD_S_SUCCESS) {
      bool has_card = (state.dwEventState & SCARD_STATE_PRESENT) != 0;
      if (has_card == present) {
        reached = true;
        break;
      }
      // Passing back the reported state, minus the CHANGED bit, makes the next call block until
      // the reader changes again.
      state.dwCurrentState = state.dwEventState & ~SCARD_STATE_CHANGED;
      continue;
    }
    *error = "reader '" + reader + "' did not show the card " + (present ? "in" : "out") + ": " +
             pcsc_stringify_error(rv);
    // Any other result, a time-out included, ends the wait with the message above.
    break;
  }
  // The context is released on the success path and on the failure path.
  SCardReleaseContext(context);
  return reached;
}

bool SwapCard(SimControl& control, const std::string& reader, const std::string& card_file,
              int timeout_ms, std::string* error) {
  if (!control.Pull()) {
    *error = control.error();
    return false;
  }
  // The insert waits until pcscd has reported the reader empty, so it sees the removal and the
  // insertion as two separate changes. An empty card_file makes Insert send the bare verb, which
  // puts the same card back.
  if (!WaitForReader(reader, false, timeout_ms, error)) return false;
  if (!control.Insert(card_file)) {
    *error = control.error();
    return false;
  }
  return WaitForReader(reader, true, timeout_ms, error);
}

}  // namespace fisc_sim
