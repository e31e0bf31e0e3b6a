// The readers the PC/SC service sees, and what each reader holds.
#include "base/text_helpers.h"
#include "doctor/doctor.h"
#include "doctor/pcsc_service.h"
#include "engine/card_commands.h"

namespace qvl::doctor {

// Fills doctor.readers for CheckCards. Gives nothing when CheckPcscService found no service, since
// that failure already explains it. A failed listing leaves the list empty, because ListReaders
// clears it first.
std::vector<CheckResult> CheckReaders(Doctor& doctor) {
  if (!doctor.pcsc) return {};
  const int32_t rc = doctor.pcsc->ListReaders(&doctor.readers);
  const std::string service(kPcscService.name);
  // An explicit no-readers code and a successful but empty list get the same finding and advice.
  if (rc == AsResult(kScardNoReadersAvailable) || (rc == kScardSuccess && doctor.readers.empty())) {
    return {{"readers", Status::kFail, service + " sees no card reader",
             std::string(kPcscService.no_reader_advice)}};
  }
  if (rc != kScardSuccess) {
    return {{"readers", Status::kFail,
             service + " could not list the card readers (" + PcscText(rc) + ")",
             std::string(kPcscService.list_failed_advice)}};
  }
  std::string names;
  // Example: readers "A" and "B" give "pcscd sees 2 readers: A, B".
  for (const std::string& reader : doctor.readers) names += (names.empty() ? "" : ", ") + reader;
  const size_t count = doctor.readers.size();
  return {{"readers", Status::kOk,
           service + " sees " + std::to_string(count) + (count == 1 ? " reader: " : " readers: ") +
               names,
           ""}};
}

namespace {

// What a reader holds, as far as a shared look tells.
enum class Holding { kFiscCard, kHeldElsewhere, kNoCard, kMute, kOtherCard, kNoAnswer };

// One text per Holding. CheckCards shows the advice only when the reader's status is not ok.
struct HoldingText {
  Holding holding;
  const char* finding;  // after the reader's name
  const char* advice;
};

constexpr HoldingText kHoldingTexts[] = {
    {Holding::kFiscCard, "a FISC financial card", ""},
    {Holding::kHeldElsewhere,
     "a card is in, but another program holds it, so its kind was not checked",
     "Close the other program or browser window that uses the card, then run the doctor again."},
    {Holding::kNoCard, "no card in the reader",
     "Insert the chip card into the reader, chip first."},
    {Holding::kMute, "a card is in but does not answer (it may be in the wrong way round)",
     "Take the card out and insert it again, chip first."},
    {Holding::kOtherCard, "not a FISC card: it has no FISC financial application",
     "Insert the bank's chip financial card."},
    {Holding::kNoAnswer, "the card did not answer", "Take the card out and insert it again."},
};

struct ReaderFinding {
  std::string reader;
  // Stays kNoAnswer when reading the state fails, or when the SELECT fails for a reason other than
  // a sharing violation.
  Holding holding = Holding::kNoAnswer;
  std::string detail;  // ATR, status word or pcsc-lite's words
};

// FISC cards answer the application's SELECT with 90 00, or 61 xx when
// more data waits.
bool SelectsFiscApplication(uint16_t status) {
  // Example: 0x6110 has high byte 0x61 and counts as selected; 0x6A82 does not.
  return status == 0x9000 || (status >> 8) == 0x61;
}

ReaderFinding LookAt(const PcscProbe& pcsc, const std::string& reader) {
  ReaderFinding finding{reader};
  PcscProbe::ReaderState state;
  // Goes from the least to the most intrusive step: the state first, then presence and mute, and
  // the SELECT only for a card that answered its reset.
  if (const int32_t rc = pcsc.ReadState(reader, &state); rc != kScardSuccess) {
    finding.detail = PcscText(rc);
    return finding;
  }
  if (!state.present) {
    finding.holding = Holding::kNoCard;
    return finding;
  }
  if (state.mute) {
    finding.holding = Holding::kMute;
    return finding;
  }
  finding.detail = "ATR " + BytesToHex(state.atr);
  uint16_t status = 0;
  const int32_t rc = pcsc.Exchange(reader, card_commands::kSelectApplication.bytes(), &status);
  // A sharing violation means another program holds the card, so even a shared connection is
  // refused. CheckCards still counts such a card as a card somewhere when it rates the other
  // readers.
  if (rc == AsResult(kScardSharingViolation)) {
    finding.holding = Holding::kHeldElsewhere;
  } else if (rc != kScardSuccess) {
    finding.detail += ", " + PcscText(rc);
  } else if (SelectsFiscApplication(status)) {
    finding.holding = Holding::kFiscCard;
  } else {
    // The status word's high byte comes first, so the detail shows the two bytes in the order the
    // card sent them.
    const uint8_t sw[2] = {static_cast<uint8_t>(status >> 8), static_cast<uint8_t>(status)};
    finding.holding = Holding::kOtherCard;
    finding.detail += ", SELECT of the FISC application answered " + BytesToHex(sw);
  }
  return finding;
}

const HoldingText& TextOf(Holding holding) {
  for (const HoldingText& text : kHoldingTexts) {
    if (text.holding == holding) return text;
  }
  return kHoldingTexts[0];
}

// A reader without a usable card fails only when no reader has one.
Status StatusOf(Holding holding, bool card_elsewhere) {
  // Example: readers holding a FISC card, nothing and a mute card give ok, ok and warn. Without
  // the FISC card, the last two both fail.
  switch (holding) {
    case Holding::kFiscCard:
      return Status::kOk;
    case Holding::kHeldElsewhere:
      return Status::kWarn;
    case Holding::kNoCard:
      return card_elsewhere ? Status::kOk : Status::kFail;
    case Holding::kMute:
    case Holding::kOtherCard:
    case Holding::kNoAnswer:
      return card_elsewhere ? Status::kWarn : Status::kFail;
  }
  // Reached only for a value outside the enum.
  return Status::kFail;
}

}  // namespace

// Works in two passes. The first looks at every reader and notes whether any holds a FISC or busy
// card, since each reader's status depends on that; the second turns the findings into results.
std::vector<CheckResult> CheckCards(Doctor& doctor) {
  if (!doctor.pcsc) return {};
  std::vector<ReaderFinding> findings;
  bool card_somewhere = false;
  for (const std::string& reader : doctor.readers) {
    findings.push_back(LookAt(*doctor.pcsc, reader));
    const Holding holding = findings.back().holding;
    card_somewhere |= holding == Holding::kFiscCard || holding == Holding::kHeldElsewhere;
  }
  std::vector<CheckResult> results;
  // Example: empty readers "A" and "B" give the one result "no card in the readers A, B"; a single
  // one gives "A: no card in the reader".
  std::vector<std::string> empty;  // told together, after the others
  for (const ReaderFinding& finding : findings) {
    if (finding.holding == Holding::kNoCard) {
      empty.push_back(finding.reader);
      continue;
    }
    const HoldingText& text = TextOf(finding.holding);
    const Status status = StatusOf(finding.holding, card_somewhere);
    std::string diagnosis = finding.reader + ": " + text.finding;
    // The ATR, status word or service text goes in parentheses after the finding.
    if (!finding.detail.empty()) diagnosis += " (" + finding.detail + ")";
    results.push_back({"card", status, diagnosis, status == Status::kOk ? "" : text.advice});
  }
  if (!empty.empty()) {
    const HoldingText& text = TextOf(Holding::kNoCard);
    const Status status = StatusOf(Holding::kNoCard, card_somewhere);
    results.push_back({"card", status,
                       empty.size() == 1 ? empty[0] + ": " + text.finding
                                         : "no card in the readers " + Joined(empty, ", "),
                       status == Status::kOk ? "" : text.advice});
  }
  return results;
}

}  // namespace qvl::doctor
