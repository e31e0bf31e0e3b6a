// Client side of the virtual FISC card's control socket: what a test or the
// command-line tool uses to pull and insert the card, put another card in,
// tell the emulated reader what its user does, and read the log of every
// command APDU the card received. Nothing here throws; a failed call returns
// false or nullopt and leaves the reason in error().
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fisc_sim {

// The reader that pcscd's vpcd driver offers for the first emulator port.
inline constexpr const char* kDefaultReader = "Virtual PCD 00 00";
inline constexpr uint16_t kDefaultVpcdPort = 35963;

// $FISC_SIM_CONTROL when set, else the socket that scripts/card-stack starts
// the emulator with.
std::string DefaultControlPath();

// What the user at a second-generation reader does when the reader asks for
// the PIN (a PIN template arrives) or, with confirm_transactions, for the
// confirmation of a transaction command.
enum class ReaderAction { kComplete, kCancel };

struct ReaderUser {
  ReaderAction action = ReaderAction::kComplete;
  std::string pad_pin;      // typed on the reader's keypad
  std::string pad_new_pin;  // typed as the new PIN when the reader changes it
  int delay_ms = 0;         // how long the user takes
  bool confirm_transactions = false;
};

// "action=complete pin=1234 newpin=5678 delay=0 confirm=0"
std::string FormatReaderUser(const ReaderUser& user);
// Applies the key=value fields present in text to *user (others stay).
bool ApplyReaderFields(std::string_view text, ReaderUser* user, std::string* error);

struct ApduExchange {
  std::string command;   // uppercase hex, as received
  std::string response;  // uppercase hex; empty while the reader still waits
};

struct SimStatus {
  bool inserted = false;  // the card is meant to be in the reader
  bool linked = false;    // connected to vpcd (pcscd may not have noticed yet)
  bool powered = false;
  std::string card_file;
  int pin_tries = 0;
  int max_pin_tries = 0;
  std::string icc_seq_no;  // 8 digits: the number of the last TAC
  bool pin_verified = false;
  bool key_authenticated = false;
  bool application_selected = false;
  std::string current_file;  // 4 hex digits, or "none"
  std::string last_random;   // hex of the last GET CHALLENGE answer
  int apdu_count = 0;        // entries in the log
  ReaderUser reader;         // PINs left out
  std::string fault;         // the armed fault: "none", "pull K" or "sw K SW"
};

class SimControl {
 public:
  explicit SimControl(std::string socket_path = DefaultControlPath());

  bool Ping();
  // Disconnects the card from vpcd, as pulling it out of the reader.
  bool Pull();
  // Connects the card to vpcd again; with card_file, a card loaded from that
  // file goes in (refused while a card is in the reader: pull it first).
  bool Insert(const std::string& card_file = {});
  // Replaces the card's contents and state from card_file (or its own file
  // again) as if freshly powered on, without leaving the reader: pcscd sees
  // no change. For tests that want a known card quickly.
  bool Reload(const std::string& card_file = {});
  bool SetReaderUser(const ReaderUser& user);
  std::optional<SimStatus> Status();
  std::optional<std::vector<ApduExchange>> Log();
  bool ClearLog();
  // Faults counted in commands the card receives from now on, 1 the next;
  // one fault is armed at a time and each hits once. PullAtCommand: the
  // card is pulled as the k-th command arrives, which gets no answer.
  // FailAtCommand: the k-th command is answered with the status word alone
  // and never reaches the card.
  bool PullAtCommand(int k);
  bool FailAtCommand(int k, uint16_t status_word);
  bool ClearFault();
  // A record of one of the card's files as hex (the PIN file is refused).
  std::optional<std::string> ReadRecord(uint16_t file_id, int record);
  // Ends the emulator.
  bool Quit();

  const std::string& error() const { return error_; }
  const std::string& socket_path() const { return socket_path_; }

  // One request line and its reply lines; public for the command-line tool.
  std::optional<std::vector<std::string>> Request(const std::string& line);

 private:
  std::string socket_path_;
  std::string error_;
};

// Waits through pcsc-lite until pcscd shows reader with a card (present) or
// without one. Returns false with *error on time-out or a PC/SC failure.
bool WaitForReader(const std::string& reader, bool present, int timeout_ms, std::string* error);

// Pulls the card, waits until pcscd sees the reader empty, inserts
// card_file (the same card when empty) and waits until pcscd sees it.
bool SwapCard(SimControl& control, const std::string& reader, const std::string& card_file,
              int timeout_ms, std::string* error);

}  // namespace fisc_sim
