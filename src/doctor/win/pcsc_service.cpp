// The Smart Card service (SCardSvr): whether it answers through WinSCard.
#include "doctor/pcsc_service.h"

#include "doctor/doctor.h"
#include "platform/win/winscard_port.h"

namespace qvl::doctor {

// Windows wording for the service: its name as a topic, the same in a sentence, then two pieces of
// advice about the card reader.
const PcscServiceWords kPcscService = {
    "Smart Card service", "the Smart Card service",
    "Plug in the card reader; Windows installs its driver the first time it is plugged in "
    "(Device Manager then lists it under Smart card readers).",
    "Plug the reader in again; if that does not help, restart the Smart Card service (as an "
    "administrator: sc stop SCardSvr, then sc start SCardSvr)."};

// On Windows the PC/SC probe talks through WinSCard, and the caller owns the returned port.
std::unique_ptr<PcscPort> PlatformPcscPort() {
  return std::make_unique<WinScardPort>();
}

std::vector<CheckResult> CheckPcscService(Doctor& doctor) {
  int32_t rc = 0;
  // The probe is stored on doctor.pcsc whether or not it succeeded. When it is empty, rc holds the
  // code that PcscText turns into the diagnosis.
  doctor.pcsc = PcscProbe::Establish(&rc);
  if (doctor.pcsc)
    return {{"Smart Card service", Status::kOk, "the Smart Card service answers", ""}};
  return {{"Smart Card service", Status::kFail,
           "the Smart Card service does not answer (" + PcscText(rc) +
               "); without it no program reaches a card reader",
           "Start the Smart Card service: in Services, set Smart Card to start automatically and "
           "start it, or as an administrator: sc config SCardSvr start= auto, then sc start "
           "SCardSvr"}};
}

}  // namespace qvl::doctor
