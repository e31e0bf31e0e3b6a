// Wiping buffers that held a PIN or key material.
#pragma once

#include <cstddef>
#include <string>

namespace qvl {

// Overwrites the bytes so the compiler cannot drop the writes.
void SecureWipe(void* data, size_t size);
// Overwrites the text's characters, then empties it.
void SecureWipe(std::string& text);

}  // namespace qvl
