/*
 * Turns the text of a key file into a CardImage. ParseCardFile loads the text with GLib, and Build
 * first checks that every group is known, then reads the Card and Reader groups. For each entry of
 * kFileSections it calls that section's build function, applies the Records and Record<n>
 * overrides through ApplyRecordKeys, and sets the READ BINARY contents; the PIN file built from
 * the PIN block is appended last. One CardFileReader is shared by all these steps: on a bad value
 * it hands back the fallback and keeps only the first problem, so Build always runs to the end and
 * reports that one error.
 */
#include "card_file.h"

#include <glib.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <set>

namespace fisc_sim {

namespace {

constexpr size_t kRecordBody = 30;  // data bytes after the 2-byte record header
// Log records carry a shorter body than the other files, so a whole log record with its header is
// 20 bytes.
constexpr size_t kLogRecordBody = 18;
constexpr uint8_t kFiller = 0xA5;   // after the fields, so a cut that runs long shows
constexpr size_t kMaxRecord = 254;  // a record and its status word fit one short response

// The ATR of a T=1 card: TS 3B, T0 (TD1 present, 8 historical bytes), TD1 80
// (TD2 follows, T=0), TD2 01 (T=1), "FISC-SIM", TCK over T0 to the last
// historical byte.
Bytes DefaultAtr() {
  // The last byte is the TCK slot; it starts at zero so the loop below can XOR into it.
  Bytes atr = {0x3B, 0x88, 0x80, 0x01, 'F', 'I', 'S', 'C', '-', 'S', 'I', 'M', 0x00};
  // Starting at index 1 leaves TS out, and stopping before the last byte leaves the TCK out. The
  // XOR of T0 through the TCK then comes out zero.
  for (size_t i = 1; i + 1 < atr.size(); ++i) atr.back() ^= atr[i];
  return atr;
}

// Builds a record the way the card stores it: the record number, the body length, then the body.
// Each header byte keeps only the low 8 bits of its value.
Bytes Record(int number, const Bytes& body) {
  Bytes record = {static_cast<uint8_t>(number), static_cast<uint8_t>(body.size())};
  record.insert(record.end(), body.begin(), body.end());
  return record;
}

using KeyFilePtr = std::unique_ptr<GKeyFile, decltype(&g_key_file_free)>;

// Reads typed values from one loaded key file and keeps the first problem.
class CardFileReader {
 public:
  // The reader does not own the GKeyFile; ParseCardFile's KeyFilePtr frees it after Build returns.
  explicit CardFileReader(GKeyFile* file) : file_(file) {}

  // Stays true until the first Fail; later failures never replace that first message.
  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }

  bool Has(const char* group, const std::string& key) const {
    return g_key_file_has_key(file_, group, key.c_str(), nullptr);
  }

  // A missing key gives the fallback. A present key whose string GLib cannot return becomes empty
  // text.
  std::string Text(const char* group, const std::string& key, const std::string& fallback) {
    if (!Has(group, key)) return fallback;
    gchar* value = g_key_file_get_string(file_, group, key.c_str(), nullptr);
    std::string text = value != nullptr ? value : "";
    g_free(value);
    return text;
  }

  // A text value, or "hex:" and hexadecimal digits for bytes a text cannot
  // carry (zero bytes, trailing blanks). Shorter values are padded with zero
  // bytes to width; longer ones are an error.
  Bytes Field(const char* group, const std::string& key, size_t width, const Bytes& fallback) {
    if (!Has(group, key)) return fallback;
    std::optional<Bytes> bytes = RawBytes(group, key);
    if (!bytes) return fallback;
    // Width 8 with the text "123" gives 3 bytes, which are padded with 5 zero bytes. Nine bytes
    // fail and give the fallback.
    if (bytes->size() > width) {
      Fail(group, key, "longer than " + std::to_string(width) + " bytes");
      return fallback;
    }
    bytes->resize(width, 0x00);
    return *bytes;
  }

  // Without the "hex:" prefix the text's own characters are the bytes. With it, "hex:0041" gives a
  // zero byte and then 0x41. A bad hex part records a failure and returns nothing, which Field
  // turns into its fallback.
  std::optional<Bytes> RawBytes(const char* group, const std::string& key) {
    std::string text = Text(group, key, "");
    if (text.rfind("hex:", 0) != 0) return Bytes(text.begin(), text.end());
    std::optional<Bytes> bytes = FromHex(std::string_view(text).substr(4));
    if (!bytes) Fail(group, key, "is not hexadecimal");
    return bytes;
  }

  Bytes Hex(const char* group, const std::string& key, size_t min_size, size_t max_size,
            const Bytes& fallback) {
    if (!Has(group, key)) return fallback;
    std::optional<Bytes> bytes = FromHex(Text(group, key, ""));
    // Sizes are checked in bytes but reported in digits: min 2 and max 33 give "must be 4 to 66
    // hexadecimal digits".
    if (!bytes || bytes->size() < min_size || bytes->size() > max_size) {
      Fail(group, key,
           "must be " + std::to_string(min_size * 2) +
               (min_size == max_size ? "" : " to " + std::to_string(max_size * 2)) +
               " hexadecimal digits");
      return fallback;
    }
    return *bytes;
  }

  Bytes ExactHex(const char* group, const std::string& key, size_t size, const Bytes& fallback) {
    return Hex(group, key, size, size, fallback);
  }

  int Int(const char* group, const std::string& key, int fallback, int low, int high) {
    if (!Has(group, key)) return fallback;
    std::string text = Text(group, key, "");
    char* end = nullptr;
    // The whole text must be used and must lie within low..high, so "12x" and an empty value both
    // fail and give the fallback.
    long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || value < low || value > high) {
      Fail(group, key,
           "must be a number from " + std::to_string(low) + " to " + std::to_string(high));
      return fallback;
    }
    return static_cast<int>(value);
  }

  bool Flag(const char* group, const std::string& key, bool fallback) {
    if (!Has(group, key)) return fallback;
    std::string text = Text(group, key, "");
    // Only these four spellings are accepted; "yes" or "True" fail.
    if (text == "true" || text == "1") return true;
    if (text == "false" || text == "0") return false;
    Fail(group, key, "must be true or false");
    return fallback;
  }

  std::string Pin(const char* group, const std::string& key, const std::string& fallback) {
    // Unlike the other readers, a missing key is still checked here because the fallback also goes
    // through the digit test. A bad PIN is returned anyway, and the recorded failure stops Build.
    std::string pin = Text(group, key, fallback);
    bool digits = std::all_of(pin.begin(), pin.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!digits || pin.size() > 16) Fail(group, key, "must be at most 16 digits");
    return pin;
  }

  // Every key of group must be one of known or Record<n>; catches typos in
  // test cards that would otherwise silently give a default.
  void CheckKeys(const char* group, const std::set<std::string>& known) {
    gchar** keys = g_key_file_get_keys(file_, group, nullptr, nullptr);
    for (gchar** key = keys; key != nullptr && *key != nullptr; ++key) {
      std::string name = *key;
      if (!known.contains(name) && RecordNumber(name) == 0) Fail(group, name, "is not known");
    }
    g_strfreev(keys);
  }

  // Gives the n of a Record<n> key, or 0 for any other key. Record7 gives 7; Record, Record7a and
  // Data7 give 0, and so does Record0, which CheckKeys then reports as not known.
  static int RecordNumber(const std::string& key) {
    if (key.size() < 7 || key.rfind("Record", 0) != 0) return 0;
    int number = 0;
    for (char c : key.substr(6)) {
      if (c < '0' || c > '9' || number > 255) return 0;
      number = number * 10 + (c - '0');
    }
    return number;
  }

  void Fail(const char* group, const std::string& key, const std::string& what) {
    if (error_.empty()) error_ = "[" + std::string(group) + "] " + key + " " + what;
  }

  // Exposed so that ApplyRecordKeys can list a group's keys itself.
  GKeyFile* file() const { return file_; }

 private:
  GKeyFile* file_;
  std::string error_;
};

// Applies Records=N (cut or extend with filler records) and Record<n>=hex
// overrides of whole records, header included.
void ApplyRecordKeys(CardFileReader& reader, const char* group, const Bytes& extra_body,
                     ElementaryFile* file) {
  // Records defaults to the number of records the build made, so leaving it out changes nothing.
  int count = reader.Int(group, "Records", static_cast<int>(file->records.size()), 0, 255);
  // New records are numbered on from the last one. For example, Basic builds 10 records, and
  // Records=12 adds records 11 and 12 with extra_body.
  while (static_cast<int>(file->records.size()) < count) {
    file->records.push_back(Record(static_cast<int>(file->records.size()) + 1, extra_body));
  }
  // Cuts the list when Records is smaller; after an extension this does nothing.
  file->records.resize(static_cast<size_t>(count));
  for (int n = 1; n <= count; ++n) {
    std::string key = "Record" + std::to_string(n);
    if (!reader.Has(group, key)) continue;
    std::string text = reader.Text(group, key, "");
    // The hex: prefix is optional here. The override replaces the whole record, header included,
    // so the stored header need not match the record number or the length.
    std::optional<Bytes> bytes = FromHex(text.rfind("hex:", 0) == 0 ? text.substr(4) : text);
    if (!bytes || bytes->size() > kMaxRecord) {
      reader.Fail(group, key, "must be at most 254 bytes of hexadecimal");
      continue;
    }
    file->records[static_cast<size_t>(n - 1)] = *bytes;
  }
  // Second pass: the loop above only looks at numbers up to count. With Records=3, a Record5 key
  // fails here.
  gchar** keys = g_key_file_get_keys(reader.file(), group, nullptr, nullptr);
  for (gchar** key = keys; key != nullptr && *key != nullptr; ++key) {
    if (CardFileReader::RecordNumber(*key) > count) reader.Fail(group, *key, "is past Records");
  }
  g_strfreev(keys);
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

Bytes Filled(size_t size, uint8_t value) {
  return Bytes(size, value);
}

Bytes TextBytes(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

// The bytes a shortcut ActivationState stands for, unless the file gives them.
struct ActivationDefaults {
  bool selected_at_power_on;
  uint8_t activation_byte;  // byte 20 of record 2 of the basic data file
  Bytes mark;               // record 1 of file 0002, bytes 2 to 5
};

// ActivationState 0, and any other number outside 1..4, takes the default case: not selected at
// power on, activation byte 0, and an all-zero mark.
ActivationDefaults DefaultsFor(int state) {
  switch (state) {
    case 1:
      return {true, 0x00, {0x00, 0x00, 0x00, 0x00}};
    case 2:
      return {false, 0xE5, {0x00, 0x00, 0x00, 0x00}};
    case 3:
      return {true, 0x00, {0x20, 0x24, 0x03, 0x15}};
    case 4:
      return {false, 0xD6, {0x20, 0x24, 0x03, 0x15}};
    default:
      return {false, 0x00, {0x00, 0x00, 0x00, 0x00}};
  }
}

struct FileSection {
  const char* group;
  std::set<std::string> keys;  // besides Records, Record<n> and Binary
  // Each builder gets the shared reader, so its failures land in the same first-error slot.
  ElementaryFile (*build)(CardFileReader&, const char* group, const ActivationDefaults&);
  Bytes extra_body;  // body of records added past the built ones
};

ElementaryFile BuildBasicData(CardFileReader& r, const char* g, const ActivationDefaults& d) {
  ElementaryFile file{kBasicDataFile};
  Bytes issuer = r.Field(g, "IssuerBankNo", 8, TextBytes("00000000"));
  file.records.push_back(Record(1, Concat({issuer, Filled(kRecordBody - 8, 0x00)})));
  Bytes remark(kRecordBody);
  // The default remark counts up from 0x10: body byte i is 0x10+i.
  for (size_t i = 0; i < remark.size(); ++i) remark[i] = static_cast<uint8_t>(0x10 + i);
  // Body index 18 is byte 20 of the whole record once the 2-byte header is counted, which is the
  // place ActivationDefaults names.
  remark[18] = d.activation_byte;
  // A Remark replaces all 30 bytes, including the activation default at index 18.
  remark = r.Field(g, "Remark", kRecordBody, remark);
  // ActivationByte is applied after Remark, so it wins over a Remark's byte 18. With no
  // ActivationByte, the byte the Remark left there stays.
  remark[18] = r.ExactHex(g, "ActivationByte", 1, {remark[18]})[0];
  file.records.push_back(Record(2, remark));
  for (int i = 1; i <= 8; ++i) {
    // An Account that is left out defaults to 16 blanks. An Account that is given but shorter is
    // padded by Field with zero bytes, not blanks.
    Bytes account = r.Field(g, "Account" + std::to_string(i), 16, Filled(16, ' '));
    file.records.push_back(Record(i + 2, Concat({account, Filled(kRecordBody - 16, kFiller)})));
  }
  return file;
}

// Bank i and Account i share record i: 8 + 16 = 24 bytes, then 6 filler bytes fill the 30-byte
// body.
ElementaryFile BuildInbound(CardFileReader& r, const char* g, const ActivationDefaults&) {
  ElementaryFile file{kInboundFile};
  for (int i = 1; i <= 8; ++i) {
    Bytes bank = r.Field(g, "Bank" + std::to_string(i), 8, Filled(8, ' '));
    Bytes account = r.Field(g, "Account" + std::to_string(i), 16, Filled(16, ' '));
    file.records.push_back(Record(i, Concat({bank, account, Filled(kRecordBody - 24, kFiller)})));
  }
  return file;
}

ElementaryFile BuildLog(CardFileReader&, const char*, const ActivationDefaults&) {
  ElementaryFile file{kLogFile};
  for (int n = 1; n <= 10; ++n) {
    Bytes body(kLogRecordBody);
    // Record n's body byte i is n*16+i, so record 2 starts 0x20, 0x21; record 10 ends at 160+17 =
    // 177, which still fits a byte.
    for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<uint8_t>(n * 16 + i);
    file.records.push_back(Record(n, body));
  }
  return file;
}

ElementaryFile BuildActivation(CardFileReader& r, const char* g, const ActivationDefaults& d) {
  ElementaryFile file{kActivationFile};
  // A single record, from Mark or from the mark of the activation state.
  file.records.push_back(Record(1, r.Field(g, "Mark", 4, d.mark)));
  return file;
}

// This order becomes the order of card.files. Each extra_body matches the default of that file's
// repeated record (blank fields, then filler); Log and Activation add zero bodies.
const FileSection kFileSections[] = {
    {"Basic",
     {"IssuerBankNo", "Remark", "ActivationByte", "Account1", "Account2", "Account3", "Account4",
      "Account5", "Account6", "Account7", "Account8"},
     BuildBasicData,
     Concat({Filled(16, ' '), Filled(kRecordBody - 16, kFiller)})},
    {"Inbound",
     {"Bank1", "Bank2", "Bank3", "Bank4", "Bank5", "Bank6", "Bank7", "Bank8", "Account1",
      "Account2", "Account3", "Account4", "Account5", "Account6", "Account7", "Account8"},
     BuildInbound,
     Concat({Filled(24, ' '), Filled(kRecordBody - 24, kFiller)})},
    {"Log", {}, BuildLog, Filled(kLogRecordBody, 0x00)},
    {"Activation", {"Mark"}, BuildActivation, Filled(4, 0x00)},
};

// The only keys CheckKeys accepts in the Card group.
const std::set<std::string> kCardKeys = {
    "Name",    "Atr",      "Application", "ActivationState", "AppSelectedAtPowerOn",
    "CardNo",  "Pin",      "MaxTries",    "TriesLeft",       "CardKey",
    "AuthKey", "IccSeqNo", "TacNeedsPin"};
const std::set<std::string> kReaderKeys = {"PadPin", "PadNewPin", "DelayMs", "Action",
                                           "ConfirmTransactions"};

void ReadReaderUser(CardFileReader& r, const std::string& pin, ReaderUser* user) {
  const char* g = "Reader";
  r.CheckKeys(g, kReaderKeys);
  // PadPin falls back to the card PIN and PadNewPin to PadPin, so with neither set the pad enters
  // the card's own PIN.
  user->pad_pin = r.Pin(g, "PadPin", pin);
  user->pad_new_pin = r.Pin(g, "PadNewPin", user->pad_pin);
  user->delay_ms = r.Int(g, "DelayMs", 0, 0, 600000);
  std::string action = r.Text(g, "Action", "complete");
  if (action != "complete" && action != "cancel") r.Fail(g, "Action", "must be complete or cancel");
  // An unknown Action has already failed the build, but it still maps to complete here.
  user->action = action == "cancel" ? ReaderAction::kCancel : ReaderAction::kComplete;
  user->confirm_transactions = r.Flag(g, "ConfirmTransactions", false);
}

std::optional<CardImage> Build(GKeyFile* key_file, std::string* error) {
  CardFileReader r(key_file);
  gchar** groups = g_key_file_get_groups(key_file, nullptr);
  for (gchar** group = groups; *group != nullptr; ++group) {
    std::string name = *group;
    bool known = name == "Card" || name == "Reader" ||
                 std::any_of(std::begin(kFileSections), std::end(kFileSections),
                             [&](const FileSection& s) { return name == s.group; });
    // An unknown group is reported with the key "(group)", as "[Foo] (group) is not known".
    if (!known) r.Fail(*group, "(group)", "is not known");
  }
  g_strfreev(groups);

  const char* g = "Card";
  r.CheckKeys(g, kCardKeys);
  CardImage card;
  // Read before the other keys because it supplies the defaults for AppSelectedAtPowerOn,
  // ActivationByte and Mark.
  int state = r.Int(g, "ActivationState", 0, 0, 4);
  ActivationDefaults defaults = DefaultsFor(state);
  card.atr = r.Hex(g, "Atr", 2, 33, DefaultAtr());
  card.has_application = r.Flag(g, "Application", true);
  card.application_selected_at_power_on =
      r.Flag(g, "AppSelectedAtPowerOn", defaults.selected_at_power_on);
  Bytes card_no = r.ExactHex(g, "CardNo", 16, *FromHex("00112233445566778899AABBCCDDEEFF"));
  std::string pin = r.Pin(g, "Pin", "1234");
  card.max_pin_tries = r.Int(g, "MaxTries", 3, 1, 15);
  // TriesLeft is bounded by MaxTries as it was read: MaxTries=5 allows 0..5 and defaults to 5.
  card.pin_tries = r.Int(g, "TriesLeft", card.max_pin_tries, 0, card.max_pin_tries);
  Bytes key = r.ExactHex(g, "CardKey", 16, *FromHex("000102030405060708090A0B0C0D0E0F"));
  // ExactHex returns exactly 16 bytes (the value or the 16-byte fallback), so the copy fills
  // card_key without overrun; the AuthKey copy below works the same way with 8 bytes.
  std::copy(key.begin(), key.end(), card.card_key.begin());
  Bytes auth = r.ExactHex(g, "AuthKey", 8, *FromHex("0011223344556677"));
  std::copy(auth.begin(), auth.end(), card.auth_key.begin());
  // At most 8 decimal digits, the width that FiscCard prints the sequence number in.
  card.icc_seq_no = static_cast<uint32_t>(r.Int(g, "IccSeqNo", 0, 0, 99999999));
  card.tac_needs_pin = r.Flag(g, "TacNeedsPin", true);
  // Read after Pin, because the reader's PIN defaults come from it.
  ReadReaderUser(r, pin, &card.reader);

  for (const FileSection& section : kFileSections) {
    std::set<std::string> keys = section.keys;
    // Records and Binary are allowed in every file group on top of the section's own keys.
    keys.insert({"Records", "Binary"});
    r.CheckKeys(section.group, keys);
    ElementaryFile file = section.build(r, section.group, defaults);
    ApplyRecordKeys(r, section.group, section.extra_body, &file);
    // Each file's READ BINARY contents default to the card number bytes. Binary goes through
    // RawBytes, so it takes text or hex:. A bad hex value keeps the card number but fails the
    // build.
    file.binary = card_no;
    if (r.Has(section.group, "Binary")) {
      file.binary = r.RawBytes(section.group, "Binary").value_or(card_no);
    }
    card.files.push_back(std::move(file));
  }
  // The PIN file has no group of its own: it is never readable, needs a verified PIN to write, and
  // record 1 holds the PIN block that VERIFY compares against.
  ElementaryFile pin_file{kPinFile, Access::kNever, Access::kVerifiedPin};
  pin_file.records.push_back(Record(1, PinBlock(pin)));
  card.files.push_back(std::move(pin_file));

  // An image is returned only when no step recorded a failure.
  if (!r.ok()) {
    *error = r.error();
    return std::nullopt;
  }
  return card;
}

}  // namespace

// "1234" gives 12 34 FF FF FF FF FF FF. Even positions fill the high nibble and odd ones the low
// nibble, and digits past the 16th are ignored.
Bytes PinBlock(std::string_view pin) {
  Bytes block(8, 0xFF);
  for (size_t i = 0; i < pin.size() && i < 16; ++i) {
    uint8_t nibble = static_cast<uint8_t>(pin[i] - '0') & 0x0F;
    uint8_t& byte = block[i / 2];
    byte = i % 2 == 0 ? static_cast<uint8_t>((byte & 0x0F) | nibble << 4)
                      : static_cast<uint8_t>((byte & 0xF0) | nibble);
  }
  return block;
}

std::optional<CardImage> ParseCardFile(std::string_view text, std::string* error) {
  KeyFilePtr key_file(g_key_file_new(), g_key_file_free);
  GError* load_error = nullptr;
  if (!g_key_file_load_from_data(key_file.get(), text.data(), text.size(), G_KEY_FILE_NONE,
                                 &load_error)) {
    *error = load_error->message;
    g_error_free(load_error);
    return std::nullopt;
  }
  return Build(key_file.get(), error);
}

std::optional<CardImage> LoadCardFile(const std::string& path, std::string* error) {
  gchar* contents = nullptr;
  gsize length = 0;
  GError* read_error = nullptr;
  if (!g_file_get_contents(path.c_str(), &contents, &length, &read_error)) {
    *error = read_error->message;
    g_error_free(read_error);
    return std::nullopt;
  }
  std::optional<CardImage> card = ParseCardFile(std::string_view(contents, length), error);
  g_free(contents);
  // source is set only when parsing succeeded, after contents have been freed; the image holds no
  // view into them.
  if (card) card->source = path;
  return card;
}

}  // namespace fisc_sim
