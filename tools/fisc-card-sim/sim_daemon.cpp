/*
 * Runs one emulated card behind a vpcd socket and a control socket, driven by a single poll() loop
 * in Run. Command frames from vpcd are logged, then answered by an armed fault, by a delayed
 * reader-user step, or directly by the card. Control requests change insertion, the card image,
 * reader settings and faults, or read back the log and state. A card is linked only while
 * inserted_ is true, with retries every kLinkRetry. The log keeps absolute indexes through
 * log_dropped_, so a late answer still finds its entry or is skipped when trimming or clear-log
 * has removed it.
 */
#include "sim_daemon.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "second_gen_reader.h"

namespace fisc_sim {

namespace {

// Wait between vpcd connection attempts while a card is inserted but unlinked.
constexpr auto kLinkRetry = std::chrono::milliseconds(100);
constexpr int kIdlePollMs = 1000;
constexpr size_t kMaxLog = 100000;  // oldest half dropped beyond this

// Single-byte frames from vpcd are these reader control codes rather than APDUs.
enum VpcdControl : uint8_t { kPowerOff = 0, kPowerOn = 1, kReset = 2, kSendAtr = 4 };

// Splits at the first blank and drops the blanks after it: "insert  a b" gives {"insert", "a b"},
// and text with no blank gives {text, ""}.
std::pair<std::string, std::string> SplitFirst(const std::string& text) {
  size_t blank = text.find(' ');
  if (blank == std::string::npos) return {text, ""};
  size_t rest = text.find_first_not_of(' ', blank);
  return {text.substr(0, blank), rest == std::string::npos ? "" : text.substr(rest)};
}

ControlReply Error(std::string message) {
  return {false, std::move(message), {}};
}

// format must hold exactly one %s, which receives detail.
void Say(const char* format, const std::string& detail) {
  std::fprintf(stderr, "fisc-card-sim: ");
  std::fprintf(stderr, format, detail.c_str());
  std::fprintf(stderr, "\n");
}

}  // namespace

// link_ may read options_ here because options_ is declared before link_ in the class, so it is
// already built.
SimDaemon::SimDaemon(SimOptions options, CardImage card)
    : options_(std::move(options)), link_(options_.host, options_.port) {
  inserted_ = !options_.start_pulled;
  PutCard(std::move(card));
}

// The reader-user settings are taken from the image, so loading a card replaces any edits made
// with the reader request.
void SimDaemon::PutCard(CardImage image) {
  reader_ = image.reader;
  card_ = std::make_unique<FiscCard>(std::move(image));
}

// Each pass may retry the link, waits in poll() for vpcd or control traffic or the next deadline,
// handles what is readable, then finishes a delayed answer if its time has come.
int SimDaemon::Run(const volatile std::sig_atomic_t* stop) {
  std::string error;
  if (!control_.Listen(options_.control_path, &error)) {
    Say("%s", error);
    return 1;
  }
  Say("control socket %s", options_.control_path);
  while (!quit_ && !*stop) {
    if (inserted_ && !link_.is_open() && Clock::now() >= next_link_attempt_) TryLink();
    // Slot 0 is always the link; while it is closed its fd is -1, which poll() ignores, so control
    // descriptors always start at index 1.
    std::vector<pollfd> fds = {{link_.fd(), POLLIN, 0}};
    for (int fd : control_.Descriptors()) fds.push_back({fd, POLLIN, 0});
    int ready = poll(fds.data(), fds.size(), PollTimeoutMs());
    // EINTR is not fatal: the loop goes round again and sees *stop set by the signal handler.
    if (ready < 0 && errno != EINTR) {
      Say("poll failed: %s", std::to_string(errno));
      return 1;
    }
    if (ready > 0 && link_.is_open() && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
      std::vector<Bytes> frames;
      // Frames parsed before a failing read are not lost: Receive only appends complete frames on
      // a successful read.
      if (!link_.Receive(&frames)) Unlink("vpcd closed the link");
      for (const Bytes& frame : frames) OnFrame(frame);
    }
    for (size_t i = 1; ready > 0 && i < fds.size(); ++i) {
      if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) {
        control_.OnReadable(fds[i].fd, [this](const std::string& r) { return Handle(r); });
      }
    }
    // Checked every pass, whether poll() woke for traffic or timed out on the pending deadline.
    FinishPendingIfDue();
  }
  return 0;
}

// Sleeps at most kIdlePollMs, shortened to the pending answer's deadline or the next link retry.
// The extra millisecond covers truncation: a deadline 2.4 ms away gives 2 + 1 = 3 ms, so poll()
// does not wake just before it is due. A past deadline yields 0.
int SimDaemon::PollTimeoutMs() const {
  auto wait = std::chrono::milliseconds(kIdlePollMs);
  auto now = Clock::now();
  auto until = [&](Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(t - now) +
           std::chrono::milliseconds(1);
  };
  if (pending_) wait = std::min(wait, until(pending_->due));
  if (inserted_ && !link_.is_open()) wait = std::min(wait, until(next_link_attempt_));
  return static_cast<int>(std::max<int64_t>(wait.count(), 0));
}

// The next attempt is scheduled before trying, so a refused connection is retried after kLinkRetry
// without any other bookkeeping.
void SimDaemon::TryLink() {
  std::string error;
  next_link_attempt_ = Clock::now() + kLinkRetry;
  if (!link_.Open(&error)) return;  // vpcd not listening yet: pcscd down or starting
  // A fresh insertion: the card starts a new power cycle.
  card_->PowerOn();
  // Only a successful Open reaches here, so the card is powered on once per new link.
  Say("card inserted (linked to vpcd port %s)", std::to_string(options_.port));
}

// A delayed answer is dropped with the link, because it cannot be delivered on a new connection;
// the card loses power as a removed card would.
void SimDaemon::Unlink(const char* why) {
  link_.Close();
  pending_.reset();
  card_->PowerOff();
  next_link_attempt_ = Clock::now() + kLinkRetry;
  Say("%s", why);
}

// Control frames are acted on and never logged and never count towards a fault; every longer frame
// is treated as a command APDU.
void SimDaemon::OnFrame(const Bytes& frame) {
  if (frame.size() == 1) {
    switch (frame[0]) {
      case kPowerOff:
        card_->PowerOff();
        break;
      case kPowerOn:
      case kReset:
        card_->PowerOn();
        break;
      case kSendAtr:
        link_.Send(card_->Atr());
        break;
      default:
        break;
    }
    return;
  }
  // At kMaxLog entries the oldest 50000 are removed and counted in log_dropped_, so with 100000
  // entries the next command gets absolute index 50000 + 50001 - 1 = 100000.
  if (log_.size() >= kMaxLog) {
    log_.erase(log_.begin(), log_.begin() + kMaxLog / 2);
    log_dropped_ += kMaxLog / 2;
  }
  log_.push_back({ToHex(frame), {}});
  size_t index = log_dropped_ + log_.size() - 1;
  // A fault that takes the command answers it itself, so the card and the reader user never see
  // it.
  if (FaultHits(index)) return;
  if (WaitsForReaderUser(frame, reader_)) {
    // Only one command is awaited at a time; the answer is sent later by FinishPendingIfDue after
    // delay_ms.
    pending_ = Pending{frame, index, Clock::now() + std::chrono::milliseconds(reader_.delay_ms)};
    return;
  }
  Answer(card_->Process(frame), index);
}

// Each logged command decrements the countdown: armed with 3, the first two commands pass and the
// third is taken. The fault is disarmed before acting on it, so it fires once.
bool SimDaemon::FaultHits(size_t log_index) {
  if (!fault_ || --fault_->countdown > 0) return false;
  const Fault fault = *fault_;
  fault_.reset();
  // A pull fault also clears inserted_, so Run does not relink until an insert request.
  if (fault.kind == FaultKind::kPull) {
    // Out before the card could answer: the command stays in the log
    // without a response, and pcscd sees the reader empty.
    inserted_ = false;
    Unlink("card pulled by an armed fault");
    return true;
  }
  // The card never sees the command: its state stays as it was.
  const Bytes status = {static_cast<uint8_t>(fault.status_word >> 8),
                        static_cast<uint8_t>(fault.status_word & 0xFF)};
  // The status word goes out high byte first: 0x1234 is sent as 12 34.
  Answer(status, log_index);
  return true;
}

// Accepted forms are "clear", "pull K" and "sw K SW" with K from 1 to 1000000 and SW as two bytes
// of hex. Anything with extra words, such as "pull 3 x" or "clear x", falls into a usage error.
ControlReply SimDaemon::ArmFault(const std::string& args) {
  auto [kind, rest] = SplitFirst(args);
  if (kind == "clear" && rest.empty()) {
    fault_.reset();
    return {};
  }
  auto [count_text, status_text] = SplitFirst(rest);
  char* end = nullptr;
  const long count = std::strtol(count_text.c_str(), &end, 10);
  if (count_text.empty() || *end != '\0' || count < 1 || count > 1000000) {
    return Error("usage: fault pull K | fault sw K SW | fault clear (K from 1)");
  }
  if (kind == "pull" && status_text.empty()) {
    fault_ = Fault{FaultKind::kPull, static_cast<int>(count), 0};
    return {};
  }
  std::optional<Bytes> status = FromHex(status_text);
  if (kind != "sw" || !status || status->size() != 2) {
    return Error("usage: fault pull K | fault sw K SW | fault clear (SW as 4 hex digits)");
  }
  // The two hex bytes are joined big-endian, so "1234" is stored as 0x1234.
  fault_ = Fault{FaultKind::kStatusWord, static_cast<int>(count),
                 static_cast<uint16_t>((*status)[0] << 8 | (*status)[1])};
  return {};
}

// The number shown is the remaining countdown, not the value originally armed.
std::string SimDaemon::FaultText() const {
  if (!fault_) return "none";
  std::string text =
      (fault_->kind == FaultKind::kPull ? "pull " : "sw ") + std::to_string(fault_->countdown);
  if (fault_->kind == FaultKind::kStatusWord) {
    const Bytes status = {static_cast<uint8_t>(fault_->status_word >> 8),
                          static_cast<uint8_t>(fault_->status_word & 0xFF)};
    text += " " + ToHex(status);
  }
  return text;
}

// The log entry is filled only while it is still retained; an index below log_dropped_, or past
// the end after clear-log, is left alone. The response is sent either way.
void SimDaemon::Answer(const Bytes& response, size_t log_index) {
  if (log_index >= log_dropped_ && log_index - log_dropped_ < log_.size()) {
    log_[log_index - log_dropped_].response = ToHex(response);
  }
  if (!link_.Send(response)) Unlink("vpcd link failed while answering");
}

// The pending entry is moved out and reset before answering, because a failing send makes Answer
// call Unlink, which resets pending_ again.
void SimDaemon::FinishPendingIfDue() {
  if (!pending_ || Clock::now() < pending_->due) return;
  Pending pending = std::move(*pending_);
  pending_.reset();
  Answer(FinishWithReaderUser(*card_, reader_, pending.command), pending.log_index);
}

// Each request is a verb and the rest of the line as its arguments; an empty reply means success.
ControlReply SimDaemon::Handle(const std::string& request) {
  auto [verb, args] = SplitFirst(request);
  if (verb == "ping") return {};
  if (verb == "status") return Status();
  if (verb == "pull") {
    // Clearing inserted_ also stops Run from relinking until an insert request.
    inserted_ = false;
    if (link_.is_open()) Unlink("card pulled");
    return {};
  }
  if (verb == "insert") return Insert(args);
  if (verb == "reload") return Reload(args);
  if (verb == "reader") {
    std::string error;
    if (!ApplyReaderFields(args, &reader_, &error)) return Error(error);
    return {};
  }
  if (verb == "log") {
    ControlReply reply;
    for (const ApduExchange& e : log_) {
      reply.lines.push_back(e.response.empty() ? e.command : e.command + " " + e.response);
    }
    return reply;
  }
  if (verb == "clear-log") {
    // Absolute indexes keep advancing, so an answer still pending for a cleared command finds no
    // entry and is not recorded against a later one.
    log_dropped_ += log_.size();
    log_.clear();
    return {};
  }
  if (verb == "record") return Record(args);
  if (verb == "fault") return ArmFault(args);
  if (verb == "quit") {
    quit_ = true;
    return {};
  }
  return Error("unknown request '" + verb + "'");
}

// With no path the current card goes back in; with a path a new image is loaded, which is refused
// while a card is inserted.
ControlReply SimDaemon::Insert(const std::string& path) {
  if (!path.empty()) {
    if (inserted_) return Error("a card is in the reader: pull it first");
    std::string error;
    std::optional<CardImage> image = LoadCardFile(path, &error);
    if (!image) return Error(path + ": " + error);
    PutCard(std::move(*image));
  }
  inserted_ = true;
  // An immediate attempt, so a listening vpcd sees the card without waiting for Run's retry timer.
  if (!link_.is_open()) TryLink();
  return {};
}

// With no path the current card's own source file is read again. The new card replaces the old one
// even while linked, and is put in the powered-off state only when no link is open.
ControlReply SimDaemon::Reload(const std::string& path) {
  std::string source = path.empty() ? card_->image().source : path;
  std::string error;
  std::optional<CardImage> image = LoadCardFile(source, &error);
  if (!image) return Error(source + ": " + error);
  PutCard(std::move(*image));
  if (!link_.is_open()) card_->PowerOff();
  return {};
}

// apdu_count counts only the retained log entries, not those dropped by trimming or clear-log.
ControlReply SimDaemon::Status() const {
  auto flag = [](bool b) { return b ? "1" : "0"; };
  const FiscCard& c = *card_;
  return {
      true,
      {},
      {std::string("inserted=") + flag(inserted_), std::string("linked=") + flag(link_.is_open()),
       std::string("powered=") + flag(c.powered()), "card_file=" + c.image().source,
       "pin_tries=" + std::to_string(c.pin_tries()),
       "max_pin_tries=" + std::to_string(c.image().max_pin_tries), "icc_seq_no=" + c.icc_seq_no(),
       std::string("pin_verified=") + flag(c.pin_verified()),
       std::string("key_authenticated=") + flag(c.key_authenticated()),
       std::string("application_selected=") + flag(c.application_selected()),
       "current_file=" + c.current_file(), "last_random=" + ToHex(c.last_random()),
       "apdu_count=" + std::to_string(log_.size()),
       std::string("reader_action=") +
           (reader_.action == ReaderAction::kCancel ? "cancel" : "complete"),
       "reader_delay=" + std::to_string(reader_.delay_ms),
       std::string("reader_confirm=") + flag(reader_.confirm_transactions),
       "fault=" + FaultText()}};
}

// FILEID is two hex bytes read big-endian ("1A2B" is 0x1A2B) and NUMBER a decimal record number.
ControlReply SimDaemon::Record(const std::string& args) const {
  auto [file_text, record_text] = SplitFirst(args);
  std::optional<Bytes> id = FromHex(file_text);
  char* end = nullptr;
  long record = std::strtol(record_text.c_str(), &end, 10);
  if (!id || id->size() != 2 || record_text.empty() || *end != '\0') {
    return Error("usage: record FILEID NUMBER");
  }
  std::optional<Bytes> stored = card_->StoredRecord(static_cast<uint16_t>((*id)[0] << 8 | (*id)[1]),
                                                    static_cast<int>(record));
  if (!stored) return Error("no such readable record");
  return {true, {}, {ToHex(*stored)}};
}

}  // namespace fisc_sim
