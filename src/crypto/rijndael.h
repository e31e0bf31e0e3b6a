// The block cipher of the card session: Rijndael with key and block lengths
// of 16, 24 or 32 bytes (AES for 16-byte blocks), in ECB, CBC or CFB mode.
// This is the one engine class that throws: misuse (bad lengths, not keyed,
// a size that is not a whole number of blocks) raises std::runtime_error;
// callers keep to sizes that cannot.
//
// The AES cases (16-byte blocks) run on the processor's AES instructions
// where it has them: constant time, and many times faster. Elsewhere, and
// for the 24- and 32-byte blocks, the table code runs; its lookups follow
// the key and data, which other programs on the machine may observe
// through the shared caches.
#pragma once

#include <cstddef>
#include <cstdint>

#include "crypto/aes_instructions.h"

namespace qvl {

class CRijndael {
 public:
  enum ChainMode : int { ECB = 0, CBC = 1, CFB = 2 };

  static constexpr int kMaxRounds = 14;
  static constexpr int kMaxBlockWords = 8;
  static constexpr int kMaxBlockBytes = 32;

  // Which code runs the AES cases. kBest: the AES instructions where the
  // processor has them, else the table code; what the product uses.
  // kTableCode: the table code always, for the tests and the benchmark that
  // hold the two against each other. Chosen in code only: nothing from
  // outside the program can move a cipher off the instructions.
  enum class Path { kBest, kTableCode };

  CRijndael() = default;
  explicit CRijndael(Path path) : path_(path) {}
  CRijndael(const CRijndael&) = default;
  CRijndael& operator=(const CRijndael&) = default;
  virtual ~CRijndael();

  // Keys the object: reads key_length bytes of key and block_length bytes
  // of chain. Lengths are 16, 24 or 32. Resets the running chain. A failed
  // call leaves the object as it was.
  void Setup(const uint8_t* key, const uint8_t* chain, int key_length = 16, int block_length = 16);

  // One block of block_length bytes.
  void CipherBlock(const uint8_t* in, uint8_t* out);
  void InvCipherBlock(const uint8_t* in, uint8_t* out);

  // n bytes, a non-zero multiple of the block length, block by block; any
  // mode other than CBC or CFB works as ECB. The CBC/CFB chain carries over
  // from call to call until the next Setup. in and out must not overlap.
  void EncryptBuffer(const uint8_t* in, uint8_t* out, size_t n, ChainMode mode = ECB);
  void DecryptBuffer(const uint8_t* in, uint8_t* out, size_t n, ChainMode mode = ECB);

  int KeyLength() const { return key_length_; }
  int BlockLength() const { return block_length_; }
  int Rounds() const { return rounds_; }

  // Whether this processor has the AES instructions the cipher can use.
  static bool ProcessorHasAesInstructions();
  // Whether the keyed object runs on them (false before Setup).
  bool UsesAesInstructions() const { return key_ready_ && instructions_; }

 private:
  void RequireKey() const;
  void ExpandKey(const uint8_t* key);
  void ProcessBuffer(const uint8_t* in, uint8_t* out, size_t n, ChainMode mode, bool inverse);
  void InstructionBuffer(const uint8_t* in, uint8_t* out, size_t blocks, ChainMode mode,
                         bool inverse);

  bool key_ready_ = false;
  uint32_t enc_keys_[kMaxRounds + 1][kMaxBlockWords] = {};
  uint32_t dec_keys_[kMaxRounds + 1][kMaxBlockWords] = {};
  int32_t key_length_ = 0;
  int32_t block_length_ = 0;
  int32_t rounds_ = 0;
  uint8_t initial_chain_[kMaxBlockBytes] = {};
  uint8_t chain_[kMaxBlockBytes] = {};
  uint32_t key_words_[kMaxBlockWords] = {};
  // Work areas of the 24- and 32-byte block path.
  uint32_t state_a_[kMaxBlockWords] = {};
  uint32_t state_t_[kMaxBlockWords] = {};
  // The instruction path: chosen by Setup, with its own round keys.
  Path path_ = Path::kBest;
  bool instructions_ = false;
  aes_instructions::RoundKeys aes_keys_ = {};
};

}  // namespace qvl
