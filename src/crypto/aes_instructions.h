// AES with the processor's own AES instructions (x86-64 AES-NI, the ARMv8
// crypto extensions on 64-bit ARM): 16-byte blocks, 16-, 24- or 32-byte
// keys. The instructions take the same time whatever the key and data, and
// no address or branch here depends on them. Compiled for every processor
// of the architecture without special flags: each function enables the
// instructions for itself, and callers ask Available() first. Where the
// processor lacks them Available() is false and nothing else may be called.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qvl::aes_instructions {

constexpr int kMaxRounds = 14;
constexpr int kBlock = 16;

// Round keys in the byte order of the block: encryption keys 0 to rounds,
// and the equivalent inverse cipher's keys (round 0 the last encryption
// key, the middle ones through InvMixColumns).
struct RoundKeys {
  uint8_t encrypt[kMaxRounds + 1][kBlock];
  uint8_t decrypt[kMaxRounds + 1][kBlock];
};

// Whether this processor has the instructions (x86: AES and SSE4.1, from
// CPUID; 64-bit ARM on Linux: AES, from the kernel's hardware capabilities).
bool Available();

// Expands key_length (16, 24 or 32) bytes of key into rounds + 1 round keys
// each way; rounds is 10, 12 or 14 accordingly.
void ExpandKey(const uint8_t* key, int key_length, int rounds, RoundKeys& keys);

// `blocks` 16-byte blocks from in to out, which do not overlap. The chain
// block of CBC and CFB is read and left holding the chain for the next call.
void EncryptEcb(const RoundKeys& keys, int rounds, const uint8_t* in, uint8_t* out, size_t blocks);
void DecryptEcb(const RoundKeys& keys, int rounds, const uint8_t* in, uint8_t* out, size_t blocks);
void EncryptCbc(const RoundKeys& keys, int rounds, uint8_t* chain, const uint8_t* in, uint8_t* out,
                size_t blocks);
void DecryptCbc(const RoundKeys& keys, int rounds, uint8_t* chain, const uint8_t* in, uint8_t* out,
                size_t blocks);
void EncryptCfb(const RoundKeys& keys, int rounds, uint8_t* chain, const uint8_t* in, uint8_t* out,
                size_t blocks);
void DecryptCfb(const RoundKeys& keys, int rounds, uint8_t* chain, const uint8_t* in, uint8_t* out,
                size_t blocks);

}  // namespace qvl::aes_instructions
