/*
 * Computes the TAC as the last cipher block of an AES-128-CBC encryption of the padded message,
 * using OpenSSL's EVP interface with its own padding switched off.
 */
#include "card_tac.h"

#include <openssl/evp.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace fisc_sim {

std::array<uint8_t, 8> ComputeCardTac(const std::array<uint8_t, 16>& key,
                                      std::string_view icc_seq_no,
                                      std::span<const uint8_t> record) {
  std::vector<uint8_t> message(icc_seq_no.begin(), icc_seq_no.end());
  message.insert(message.end(), record.begin(), record.end());
  // The 0x80 marker is always added, so an aligned message still grows: 8 digits plus a 24-byte
  // record make 32 bytes, which become 48.
  message.push_back(0x80);
  while (message.size() % 16 != 0) message.push_back(0x00);

  // The 16 spare bytes leave room for the extra block that EVP_EncryptUpdate may write beyond its
  // input.
  std::vector<uint8_t> cipher(message.size() + 16);
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                      EVP_CIPHER_CTX_free);
  const uint8_t iv[16] = {};
  int length = 0;
  std::array<uint8_t, 8> tac{};
  if (ctx == nullptr ||
      EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, key.data(), iv) != 1 ||
      EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1 ||
      EVP_EncryptUpdate(ctx.get(), cipher.data(), &length, message.data(),
                        static_cast<int>(message.size())) != 1 ||
      length != static_cast<int>(message.size())) {
    return tac;  // all zero: never expected with a 16-byte key
  }
  // With padding off and the output exactly as long as the input, the last 16 bytes are the final
  // CBC block; its first 8 bytes are the TAC.
  std::copy_n(cipher.begin() + length - 16, tac.size(), tac.begin());
  return tac;
}

}  // namespace fisc_sim
