// An independent reference for the protected values: AES-128-ECB with
// OpenSSL, under a key text filled with zero bytes to 16, over the text
// padded with '0' to whole blocks, as uppercase hex.
#pragma once

#include <openssl/evp.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/text_helpers.h"

namespace qvl::testing_support {

inline std::string SealHex(std::string_view key, std::string text) {
  std::string key16(key.substr(0, 16));
  key16.resize(16, '\0');
  text.resize((text.size() + 15) / 16 * 16, '0');
  std::vector<uint8_t> out(text.size() + 16);
  int length = 0;
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(context, EVP_aes_128_ecb(), nullptr,
                     reinterpret_cast<const uint8_t*>(key16.data()), nullptr);
  EVP_CIPHER_CTX_set_padding(context, 0);
  EVP_EncryptUpdate(context, out.data(), &length, reinterpret_cast<const uint8_t*>(text.data()),
                    static_cast<int>(text.size()));
  EVP_CIPHER_CTX_free(context);
  return BytesToHex({out.data(), static_cast<size_t>(length)});
}

}  // namespace qvl::testing_support
