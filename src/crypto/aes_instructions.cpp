#include "crypto/aes_instructions.h"

#include <cstring>
#include <stdexcept>

#include "base/secure_wipe.h"

#if defined(__x86_64__) || defined(__i386__)

#include <cpuid.h>
#include <immintrin.h>

// Every function that touches the instructions carries this; the rest of
// the program stays plain x86-64.
#define QVL_AES_TARGET __attribute__((target("aes,sse4.1")))

namespace qvl::aes_instructions {
namespace {

using Keys = const uint8_t (*)[kBlock];

// Blocks in flight at once: an AES round instruction has a latency of
// several cycles but starts a new block every cycle, so independent blocks
// side by side keep it busy. Eight also leaves the round key and the
// blocks in the sixteen vector registers.
constexpr int kWide = 8;

QVL_AES_TARGET inline __m128i Load(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

QVL_AES_TARGET inline void Store(uint8_t* p, __m128i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

struct Forward {
  QVL_AES_TARGET static __m128i Round(__m128i b, __m128i k) { return _mm_aesenc_si128(b, k); }
  QVL_AES_TARGET static __m128i Last(__m128i b, __m128i k) { return _mm_aesenclast_si128(b, k); }
  static Keys Of(const RoundKeys& keys) { return keys.encrypt; }
};

struct Inverse {
  QVL_AES_TARGET static __m128i Round(__m128i b, __m128i k) { return _mm_aesdec_si128(b, k); }
  QVL_AES_TARGET static __m128i Last(__m128i b, __m128i k) { return _mm_aesdeclast_si128(b, k); }
  static Keys Of(const RoundKeys& keys) { return keys.decrypt; }
};

// kLanes blocks through the whole cipher, round by round.
template <typename Direction, int kLanes>
QVL_AES_TARGET inline void Lanes(Keys keys, int rounds, __m128i (&b)[kLanes]) {
  __m128i k = Load(keys[0]);
#pragma GCC unroll 8
  for (int i = 0; i < kLanes; ++i) b[i] = _mm_xor_si128(b[i], k);
  for (int r = 1; r < rounds; ++r) {
    k = Load(keys[r]);
#pragma GCC unroll 8
    for (int i = 0; i < kLanes; ++i) b[i] = Direction::Round(b[i], k);
  }
  k = Load(keys[rounds]);
#pragma GCC unroll 8
  for (int i = 0; i < kLanes; ++i) b[i] = Direction::Last(b[i], k);
}

template <typename Direction, int kLanes>
QVL_AES_TARGET inline void EcbLanes(Keys keys, int rounds, const uint8_t* in, uint8_t* out) {
  __m128i b[kLanes];
#pragma GCC unroll 8
  for (int i = 0; i < kLanes; ++i) b[i] = Load(in + kBlock * i);
  Lanes<Direction, kLanes>(keys, rounds, b);
#pragma GCC unroll 8
  for (int i = 0; i < kLanes; ++i) Store(out + kBlock * i, b[i]);
}

template <typename Direction>
QVL_AES_TARGET void Ecb(const RoundKeys& keys, int rounds, const uint8_t* in, uint8_t* out,
                        size_t blocks) {
  const Keys k = Direction::Of(keys);
  size_t done = 0;
  for (; done + kWide <= blocks; done += kWide) {
    EcbLanes<Direction, kWide>(k, rounds, in + kBlock * done, out + kBlock * done);
  }
  for (; done < blocks; ++done) {
    EcbLanes<Direction, 1>(k, rounds, in + kBlock * done, out + kBlock * done);
  }
}

// Decryption in CBC and CFB: each block's output needs only cipher text
// already in hand, so kLanes blocks go through side by side. CBC deciphers
// the block and XORs the cipher text before it; CFB enciphers the cipher
// text before it and XORs the block. Returns the last cipher text, the
// next chain.
template <bool kCfb, int kLanes>
QVL_AES_TARGET inline __m128i ChainedLanes(const RoundKeys& keys, int rounds, __m128i chain,
                                           const uint8_t* in, uint8_t* out) {
  __m128i c[kLanes];
  __m128i before[kLanes];
  __m128i b[kLanes];
#pragma GCC unroll 8
  for (int i = 0; i < kLanes; ++i) {
    c[i] = Load(in + kBlock * i);
    before[i] = i == 0 ? chain : c[i - 1];
    b[i] = kCfb ? before[i] : c[i];
  }
  if constexpr (kCfb) {
    Lanes<Forward, kLanes>(keys.encrypt, rounds, b);
  } else {
    Lanes<Inverse, kLanes>(keys.decrypt, rounds, b);
  }
#pragma GCC unroll 8
  for (int i = 0; i < kLanes; ++i)
    Store(out + kBlock * i, _mm_xor_si128(b[i], kCfb ? c[i] : before[i]));
  return c[kLanes - 1];
}

template <bool kCfb>
QVL_AES_TARGET void ChainedDecrypt(const RoundKeys& keys, int rounds, uint8_t* chain,
                                   const uint8_t* in, uint8_t* out, size_t blocks) {
  __m128i x = Load(chain);
  size_t done = 0;
  for (; done + kWide <= blocks; done += kWide) {
    x = ChainedLanes<kCfb, kWide>(keys, rounds, x, in + kBlock * done, out + kBlock * done);
  }
  for (; done < blocks; ++done) {
    x = ChainedLanes<kCfb, 1>(keys, rounds, x, in + kBlock * done, out + kBlock * done);
  }
  Store(chain, x);
}

// Encryption in CBC and CFB: each block needs the one before, so one at a
// time. CBC enciphers chain ^ block; CFB enciphers the chain and XORs the
// block. The cipher text is the next chain.
template <bool kCfb>
QVL_AES_TARGET void ChainedEncrypt(const RoundKeys& keys, int rounds, uint8_t* chain,
                                   const uint8_t* in, uint8_t* out, size_t blocks) {
  __m128i x = Load(chain);
  for (size_t done = 0; done < blocks; ++done) {
    const __m128i block = Load(in + kBlock * done);
    __m128i b[1] = {kCfb ? x : _mm_xor_si128(x, block)};
    Lanes<Forward, 1>(keys.encrypt, rounds, b);
    x = kCfb ? _mm_xor_si128(b[0], block) : b[0];
    Store(out + kBlock * done, x);
  }
  Store(chain, x);
}

// AESKEYGENASSIST on a word placed in lane 1: lane 0 of the result is
// SubWord(word), lane 1 RotWord(SubWord(word)) (round constant 0).
QVL_AES_TARGET __m128i KeyAssist(uint32_t word) {
  return _mm_aeskeygenassist_si128(_mm_set_epi32(0, 0, static_cast<int>(word), 0), 0);
}

QVL_AES_TARGET uint32_t SubWord(uint32_t word) {
  return static_cast<uint32_t>(_mm_cvtsi128_si32(KeyAssist(word)));
}

QVL_AES_TARGET uint32_t RotSubWord(uint32_t word) {
  return static_cast<uint32_t>(_mm_extract_epi32(KeyAssist(word), 1));
}

QVL_AES_TARGET void InverseKeys(int rounds, RoundKeys& keys) {
  std::memcpy(keys.decrypt[0], keys.encrypt[rounds], kBlock);
  for (int r = 1; r < rounds; ++r) {
    Store(keys.decrypt[r], _mm_aesimc_si128(Load(keys.encrypt[rounds - r])));
  }
  std::memcpy(keys.decrypt[rounds], keys.encrypt[0], kBlock);
}

}  // namespace

bool Available() {
  static const bool available = [] {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return false;
    return (ecx & bit_AES) != 0 && (ecx & bit_SSE4_1) != 0;
  }();
  return available;
}

// The key schedule word by word, as the algorithm defines it, with the
// S-box of the instruction: the words are kept in the byte order of the
// block (little-endian on this processor), where RotWord is the
// instruction's own and the round constant sits in the low byte.
void ExpandKey(const uint8_t* key, int key_length, int rounds, RoundKeys& keys) {
  constexpr int kWords = (kMaxRounds + 1) * 4;
  uint32_t w[kWords];
  const int nk = key_length / 4;
  const int total = (rounds + 1) * 4;
  std::memcpy(w, key, static_cast<size_t>(key_length));
  uint32_t round_constant = 1;
  for (int i = nk; i < total; ++i) {
    uint32_t t = w[i - 1];
    if (i % nk == 0) {
      t = RotSubWord(t) ^ round_constant;
      round_constant = (round_constant << 1) ^ ((round_constant & 0x80) != 0 ? 0x11B : 0);
    } else if (nk == 8 && i % nk == 4) {
      t = SubWord(t);
    }
    w[i] = w[i - nk] ^ t;
  }
  std::memcpy(keys.encrypt, w, sizeof(uint32_t) * static_cast<size_t>(total));
  SecureWipe(w, sizeof w);
  InverseKeys(rounds, keys);
}

void EncryptEcb(const RoundKeys& keys, int rounds, const uint8_t* in, uint8_t* out, size_t blocks) {
  Ecb<Forward>(keys, rounds, in, out, blocks);
}

void DecryptEcb(const RoundKeys& keys, int rounds, const uint8_t* in, uint8_t* out, size_t blocks) {
  Ecb<Inverse>(keys, rounds, in, out, blocks);
}

void EncryptCbc(const RoundKeys& keys, int rounds, uint8_t* chain, const uint8_t* in, uint8_t* out,
                size_t blocks) {
  ChainedEncrypt<false>(keys, rounds, chain, in, out, blocks);
}

void DecryptCbc(const RoundKeys& keys, int rounds, uint8_t* chain, const uint8_t* in, uint8_t* out,
                size_t blocks) {
  ChainedDecrypt<false>(keys, rounds, chain, in, out, blocks);
}

void EncryptCfb(const RoundKeys& keys, int rounds, uint8_t* chain, const uint8_t* in, uint8_t* out,
                size_t blocks) {
  ChainedEncrypt<true>(keys, rounds, chain, in, out, blocks);
}

void DecryptCfb(const RoundKeys& keys, int rounds, uint8_t* chain, const uint8_t* in, uint8_t* out,
                size_t blocks) {
  ChainedDecrypt<true>(keys, rounds, chain, in, out, blocks);
}

}  // namespace qvl::aes_instructions

#else  // no AES instructions known for this processor: the table code serves

namespace qvl::aes_instructions {
namespace {
[[noreturn]] void Unavailable() {
  throw std::logic_error("AES instructions are not available on this processor");
}
}  // namespace

bool Available() {
  return false;
}
void ExpandKey(const uint8_t*, int, int, RoundKeys&) {
  Unavailable();
}
void EncryptEcb(const RoundKeys&, int, const uint8_t*, uint8_t*, size_t) {
  Unavailable();
}
void DecryptEcb(const RoundKeys&, int, const uint8_t*, uint8_t*, size_t) {
  Unavailable();
}
void EncryptCbc(const RoundKeys&, int, uint8_t*, const uint8_t*, uint8_t*, size_t) {
  Unavailable();
}
void DecryptCbc(const RoundKeys&, int, uint8_t*, const uint8_t*, uint8_t*, size_t) {
  Unavailable();
}
void EncryptCfb(const RoundKeys&, int, uint8_t*, const uint8_t*, uint8_t*, size_t) {
  Unavailable();
}
void DecryptCfb(const RoundKeys&, int, uint8_t*, const uint8_t*, uint8_t*, size_t) {
  Unavailable();
}

}  // namespace qvl::aes_instructions

#endif
