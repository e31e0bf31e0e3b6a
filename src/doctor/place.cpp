// The place of this process on Linux.
#include <glib.h>
#include <unistd.h>

#include "doctor/doctor.h"
#include "platform/process_text.h"
#include "platform/settings_file.h"

namespace qvl::doctor {
namespace {

// Where pcsc-lite finds pcscd unless told otherwise.
constexpr char kPcscdSocket[] = "/run/pcscd/pcscd.comm";

std::string Environment(const char* name) {
  return EnvironmentValue(name).value_or("");
}

}  // namespace

Place PlaceOfThisProcess(std::string root) {
  Place place;
  place.root = std::move(root);
  place.home = Environment("HOME");
  if (place.home.empty()) place.home = g_get_home_dir();
  place.settings_override = Environment(kSettingsEnv);
  place.pcscd_socket = Environment("PCSCLITE_CSOCK_NAME");
  if (place.pcscd_socket.empty()) place.pcscd_socket = kPcscdSocket;
  place.uid = geteuid();
  place.aes_instructions = CipherUsesAesInstructions();
  return place;
}

}  // namespace qvl::doctor
