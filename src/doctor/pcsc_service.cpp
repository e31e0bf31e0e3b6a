// pcscd: whether it answers, and how this system starts it.
#include "doctor/pcsc_service.h"

#include <glib.h>

#include "doctor/doctor.h"
#include "platform/pcsc_lite_port.h"

namespace qvl::doctor {
namespace {

bool Exists(const std::string& path) {
  return g_file_test(path.c_str(), G_FILE_TEST_EXISTS);
}

// systemd is the init (it runs without root, and is absent in containers).
bool HasSystemd(const Place& place) {
  return g_file_test(place.Rooted("/run/systemd/system").c_str(), G_FILE_TEST_IS_DIR);
}

// systemd starts pcscd when a program first asks for it.
bool SocketActivated(const Place& place) {
  return HasSystemd(place) &&
         Exists(place.Rooted("/etc/systemd/system/sockets.target.wants/pcscd.socket"));
}

std::string StartAdvice(const Place& place) {
  // Checked in order: a missing binary, then an enabled socket that is merely not running, then
  // systemd without the enabled socket, then no systemd at all.
  if (!Exists(place.Rooted("/usr/sbin/pcscd"))) return "Install it: sudo apt install pcscd";
  if (SocketActivated(place)) return "Start it: sudo systemctl start pcscd.socket";
  if (HasSystemd(place)) return "Start it: sudo systemctl enable --now pcscd.socket";
  return "Start it as root (this system has no systemd): sudo pcscd";
}

}  // namespace

// The four fields in order: the topic, the name in a sentence, the advice when no reader is seen,
// and the advice when listing failed.
const PcscServiceWords kPcscService = {
    "pcscd", "pcscd",
    "Plug in the card reader. A USB reader needs its driver: sudo apt install libccid, then "
    "plug the reader in again.",
    "Plug the reader in again; if that does not help, restart pcscd."};

std::unique_ptr<PcscPort> PlatformPcscPort() {
  return std::make_unique<PcscLitePort>();
}

std::vector<CheckResult> CheckPcscService(Doctor& doctor) {
  const Place& place = doctor.place;
  int32_t rc = 0;
  // The probe stays in the Doctor. CheckReaders and CheckCards use it and give nothing when it is
  // null.
  doctor.pcsc = PcscProbe::Establish(&rc);
  if (doctor.pcsc) {
    return {{"pcscd", Status::kOk,
             SocketActivated(place)
                 ? "pcscd answers; systemd starts it when a program asks for it (socket "
                   "activation through pcscd.socket)"
                 : "pcscd answers; it runs as a daemon (not started through systemd's "
                   "pcscd.socket)",
             ""}};
  }
  std::string diagnosis;
  // The binary is looked up under the root, but the socket path is checked as given, since that is
  // where pcsc-lite itself looks.
  if (!Exists(place.Rooted("/usr/sbin/pcscd"))) {
    diagnosis = "pcscd is not running: it is not installed";
  } else if (!Exists(place.pcscd_socket)) {
    diagnosis = "pcscd is not running: nothing serves its socket " + place.pcscd_socket;
  } else {
    diagnosis = "pcscd is not running or does not answer on its socket " + place.pcscd_socket +
                " (" + PcscText(rc) + ")";
  }
  return {{"pcscd", Status::kFail, diagnosis + "; without it no program reaches a card reader",
           StartAdvice(place)}};
}

}  // namespace qvl::doctor
