// The place of this process on Windows: the registry and the files it
// names are read as they are (no root folder), the user's folder is
// %USERPROFILE%.
#include "doctor/doctor.h"
#include "platform/process_text.h"

namespace qvl::doctor {

Place PlaceOfThisProcess(std::string root) {
  Place place;
  place.root = std::move(root);
  place.home = EnvironmentValue("USERPROFILE").value_or("");
  place.aes_instructions = CipherUsesAesInstructions();
  return place;
}

}  // namespace qvl::doctor
