// The doctor's view of the machine, and the checks it runs over it.
//
// On Linux every file the doctor reads itself is looked up under a root
// folder (for tests, a tree that stands for a machine), the user's own
// folders under $HOME; pcscd is asked through pcsc-lite, which finds it by
// its own socket ($PCSCLITE_CSOCK_NAME, else /run/pcscd/pcscd.comm). On
// Windows the doctor reads the registry and the files it names, and asks
// the Smart Card service through WinSCard. The checks that differ have a
// Linux source here and a Windows sibling in win/.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "doctor/check_result.h"
#include "doctor/pcsc_probe.h"

namespace qvl::doctor {

struct Place {
  std::string root = "/";
  std::string home;
  std::string settings_override;  // $QVLATM_SETTINGS; empty: the deployed file
  std::string pcscd_socket;       // where pcsc-lite looks for pcscd (Linux)
  uint32_t uid = 0;               // the user (Linux)
  bool aes_instructions = false;  // the cipher runs on the processor's AES instructions

  // An absolute path of the machine as the doctor reads it.
  std::string Rooted(std::string_view absolute) const;
  // A path below the user's home.
  std::string InHome(std::string_view relative) const;
};

// The place of this process: its environment, its user, its processor,
// the given root (Linux).
Place PlaceOfThisProcess(std::string root);

// Whether a cipher keyed as the card session keys it runs on the
// processor's AES instructions (else on its table code).
bool CipherUsesAesInstructions();

struct Doctor {
  Place place;
  // What the PC/SC checks found, for the checks after them.
  std::unique_ptr<PcscProbe> pcsc;  // none: pcscd did not answer
  std::vector<std::string> readers;
};

// The checks, one function each, in the order they run and are shown. A
// check that needs what an earlier one could not find gives no result:
// the earlier failure is the diagnosis.
using Check = std::vector<CheckResult> (*)(Doctor&);

std::vector<CheckResult> CheckPcscService(Doctor& doctor);
std::vector<CheckResult> CheckReaders(Doctor& doctor);
std::vector<CheckResult> CheckCards(Doctor& doctor);
std::vector<CheckResult> CheckSettings(Doctor& doctor);
std::vector<CheckResult> CheckBrowsers(Doctor& doctor);
std::vector<CheckResult> CheckSharedRecord(Doctor& doctor);
std::vector<CheckResult> CheckCipher(Doctor& doctor);

inline constexpr Check kChecks[] = {CheckPcscService, CheckReaders,      CheckCards, CheckSettings,
                                    CheckBrowsers,    CheckSharedRecord, CheckCipher};

std::vector<CheckResult> RunChecks(Doctor& doctor);

}  // namespace qvl::doctor
