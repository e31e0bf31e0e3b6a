// Which code the card session's cipher runs on this processor. Told for the
// support desk's information only: the table code works too.
#include "crypto/rijndael.h"
#include "doctor/doctor.h"

namespace qvl::doctor {

bool CipherUsesAesInstructions() {
  // Keyed as the card session keys it (16-byte key and block), then asked.
  const uint8_t key[16] = {};
  CRijndael cipher;
  cipher.Setup(key, nullptr, 16, 16);
  return cipher.UsesAesInstructions();
}

std::vector<CheckResult> CheckCipher(Doctor& doctor) {
  if (doctor.place.aes_instructions) {
    return {{"cipher", Status::kOk,
             "the card session's cipher runs on the processor's AES instructions", ""}};
  }
  return {{"cipher", Status::kOk,
           "the card session's cipher runs its table code: this processor has no AES "
           "instructions (slower, and its timing follows the key and data)",
           ""}};
}

}  // namespace qvl::doctor
