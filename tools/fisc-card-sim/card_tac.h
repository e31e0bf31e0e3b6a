// The card's transaction authorization code: AES-128 CBC-MAC (zero IV) under
// the card key over the 8 ASCII digits of the ICC sequence number followed
// by the record, padded with 80 and zero bytes to a whole block (ISO/IEC
// 9797-1 padding method 2); the TAC is the first 8 bytes of the last block.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace fisc_sim {

std::array<uint8_t, 8> ComputeCardTac(const std::array<uint8_t, 16>& key,
                                      std::string_view icc_seq_no, std::span<const uint8_t> record);

}  // namespace fisc_sim
