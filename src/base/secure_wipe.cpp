#include "base/secure_wipe.h"

#include <string.h>

namespace qvl {

void SecureWipe(void* data, size_t size) {
  if (data != nullptr && size != 0) explicit_bzero(data, size);
}

void SecureWipe(std::string& text) {
  SecureWipe(text.data(), text.size());
  text.clear();
}

}  // namespace qvl
