#include "crypto/aes_instructions.h"

#include <cstring>
#include <stdexcept>

#include "base/secure_wipe.h"

namespace qvl::aes_instructions {
namespace {
// One direction's round keys, a row of 16 bytes per round.
using Keys = const uint8_t (*)[kBlock];
}  // namespace
}  // namespace qvl::aes_instructions

// The processor's primitives first, one section per processor: a 16-byte
// vector (Vec) with Load, Store and Xor; kLanes blocks through the whole
// cipher either way (Lanes); SubWord for the key
// schedule; InvMixColumns for the inverse cipher's keys; and Available.
// Every function that touches the instructions carries QVL_AES_TARGET; the
// rest of the program stays plain for the processor's base architecture.
#if defined(__x86_64__) || defined(__i386__)

#include <cpuid.h>
#include <immintrin.h>

#define QVL_AES_TARGET __attribute__((target("aes,sse4.1")))
#define QVL_AES_INSTRUCTIONS 1

namespace qvl::aes_instructions {
namespace {

using Vec = __m128i;

QVL_AES_TARGET inline Vec Load(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

QVL_AES_TARGET inline void Store(uint8_t* p, Vec v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

QVL_AES_TARGET inline Vec Xor(Vec a, Vec b) {
  return _mm_xor_si128(a, b);
}

// kLanes blocks through the whole cipher, or the inverse cipher. AESENC is
// one full round after the first key: SubBytes, ShiftRows, MixColumns,
// then the round key; AESENCLAST leaves out MixColumns. AESDEC and
// AESDECLAST are the same for the equivalent inverse cipher.
template <bool kInverse, int kLanes>
QVL_AES_TARGET inline void Lanes(Keys keys, int rounds, Vec (&b)[kLanes]) {
  Vec k = Load(keys[0]);
#pragma GCC unroll 8
  for (int i = 0; i < kLanes; ++i) b[i] = _mm_xor_si128(b[i], k);
  for (int r = 1; r < rounds; ++r) {
    k = Load(keys[r]);
#pragma GCC unroll 8
    for (int i = 0; i < kLanes; ++i) {
      b[i] = kInverse ? _mm_aesdec_si128(b[i], k) : _mm_aesenc_si128(b[i], k);
    }
  }
  k = Load(keys[rounds]);
#pragma GCC unroll 8
  for (int i = 0; i < kLanes; ++i) {
    b[i] = kInverse ? _mm_aesdeclast_si128(b[i], k) : _mm_aesenclast_si128(b[i], k);
  }
}

// AESKEYGENASSIST on a word placed in lane 1: lane 0 of the result is
// SubWord(word).
QVL_AES_TARGET uint32_t SubWord(uint32_t word) {
  const Vec v = _mm_aeskeygenassist_si128(_mm_set_epi32(0, 0, static_cast<int>(word), 0), 0);
  return static_cast<uint32_t>(_mm_cvtsi128_si32(v));
}

QVL_AES_TARGET inline Vec InvMixColumns(Vec v) {
  return _mm_aesimc_si128(v);
}

bool Detect() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return false;
  return (ecx & bit_AES) != 0 && (ecx & bit_SSE4_1) != 0;
}

}  // namespace
}  // namespace qvl::aes_instructions

#elif defined(__aarch64__)

#include <arm_neon.h>
#if defined(__linux__)
#include <sys/auxv.h>
#endif

#define QVL_AES_TARGET __attribute__((target("+crypto")))
#define QVL_AES_INSTRUCTIONS 1

namespace qvl::aes_instructions {
namespace {

using Vec = uint8x16_t;

inline Vec Load(const uint8_t* p) {
  return vld1q_u8(p);
}

inline void Store(uint8_t* p, Vec v) {
  vst1q_u8(p, v);
}

inline Vec Xor(Vec a, Vec b) {
  return veorq_u8(a, b);
}

// kLanes blocks through the whole cipher, or the inverse cipher. AESE is
// the round key, SubBytes and ShiftRows, AESMC MixColumns: the key comes
// first in each round, and the last key is a plain XOR. AESD (the round
// key, InvShiftRows, InvSubBytes) and AESIMC (InvMixColumns) make the
// equivalent inverse cipher with the same keys as on other processors.
template <bool kInverse, int kLanes>
QVL_AES_TARGET inline void Lanes(Keys keys, int rounds, Vec (&b)[kLanes]) {
  for (int r = 0; r < rounds - 1; ++r) {
    const Vec k = Load(keys[r]);
#pragma GCC unroll 8
    for (int i = 0; i < kLanes; ++i) {
      b[i] = kInverse ? vaesimcq_u8(vaesdq_u8(b[i], k)) : vaesmcq_u8(vaeseq_u8(b[i], k));
    }
  }
  const Vec k = Load(keys[rounds - 1]);
  const Vec last = Load(keys[rounds]);
#pragma GCC unroll 8
  for (int i = 0; i < kLanes; ++i) {
    b[i] = veorq_u8(kInverse ? vaesdq_u8(b[i], k) : vaeseq_u8(b[i], k), last);
  }
}

// AESE with a zero key on four copies of the word: ShiftRows only moves
// bytes between equal columns, so each column is SubWord(word).
QVL_AES_TARGET uint32_t SubWord(uint32_t word) {
  const Vec v = vaeseq_u8(vreinterpretq_u8_u32(vdupq_n_u32(word)), vdupq_n_u8(0));
  return vgetq_lane_u32(vreinterpretq_u32_u8(v), 0);
}

QVL_AES_TARGET inline Vec InvMixColumns(Vec v) {
  return vaesimcq_u8(v);
}

bool Detect() {
#if defined(__linux__)
  constexpr unsigned long kHwcapAes = 1UL << 3;  // HWCAP_AES of the arm64 kernel
  return (getauxval(AT_HWCAP) & kHwcapAes) != 0;
#else
  return false;
#endif
}

}  // namespace
}  // namespace qvl::aes_instructions

#endif

#if defined(QVL_AES_INSTRUCTIONS)

// ---- the modes and the key schedule over the primitives ----

namespace qvl::aes_instructions {
namespace {

// Blocks in flight at once: an AES round instruction has a latency of
// several cycles but starts a new block every cycle, so independent blocks
// side by side keep it busy. Eight also leaves the round key and the
// blocks in the sixteen vector registers of x86-64.
constexpr int kWide = 8;

struct Forward {
  template <int kLanes>
  QVL_AES_TARGET static void Run(const RoundKeys& keys, int rounds, Vec (&b)[kLanes]) {
    Lanes<false, kLanes>(keys.encrypt, rounds, b);
  }
};

struct Inverse {
  template <int kLanes>
  QVL_AES_TARGET static void Run(const RoundKeys& keys, int rounds, Vec (&b)[kLanes]) {
    Lanes<true, kLanes>(keys.decrypt, rounds, b);
  }
};

template <typename Direction, int kLanes>
QVL_AES_TARGET inline void EcbLanes(const RoundKeys& keys, int rounds, const uint8_t* in,
                                    uint8_t* out) {
  Vec b[kLanes];
#pragma GCC unroll 8
  for (int i = 0; i < kLanes; ++i) b[i] = Load(in + kBlock * i);
  Direction::template Run<kLanes>(keys, rounds, b);
#pragma GCC unroll 8
  for (int i = 0; i < kLanes; ++i) Store(out + kBlock * i, b[i]);
}

template <typename Direction>
QVL_AES_TARGET void Ecb(const RoundKeys& keys, int rounds, const uint8_t* in, uint8_t* out,
                        size_t blocks) {
  size_t done = 0;
  for (; done + kWide <= blocks; done += kWide) {
    EcbLanes<Direction, kWide>(keys, rounds, in + kBlock * done, out + kBlock * done);
  }
  for (; done < blocks; ++done) {
    EcbLanes<Direction, 1>(keys, rounds, in + kBlock * done, out + kBlock * done);
  }
}

// Decryption in CBC and CFB: each block's output needs only cipher text
// already in hand, so kLanes blocks go through side by side. CBC deciphers
// the block and XORs the cipher text before it; CFB enciphers the cipher
// text before it and XORs the block. Returns the last cipher text, the
// next chain.
template <bool kCfb, int kLanes>
QVL_AES_TARGET inline Vec ChainedLanes(const RoundKeys& keys, int rounds, Vec chain,
                                       const uint8_t* in, uint8_t* out) {
  Vec c[kLanes];
  Vec before[kLanes];
  Vec b[kLanes];
#pragma GCC unroll 8
  for (int i = 0; i < kLanes; ++i) {
    c[i] = Load(in + kBlock * i);
    before[i] = i == 0 ? chain : c[i - 1];
    b[i] = kCfb ? before[i] : c[i];
  }
  if constexpr (kCfb) {
    Forward::Run<kLanes>(keys, rounds, b);
  } else {
    Inverse::Run<kLanes>(keys, rounds, b);
  }
#pragma GCC unroll 8
  for (int i = 0; i < kLanes; ++i) Store(out + kBlock * i, Xor(b[i], kCfb ? c[i] : before[i]));
  return c[kLanes - 1];
}

template <bool kCfb>
QVL_AES_TARGET void ChainedDecrypt(const RoundKeys& keys, int rounds, uint8_t* chain,
                                   const uint8_t* in, uint8_t* out, size_t blocks) {
  Vec x = Load(chain);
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
  Vec x = Load(chain);
  for (size_t done = 0; done < blocks; ++done) {
    const Vec block = Load(in + kBlock * done);
    Vec b[1] = {kCfb ? x : Xor(x, block)};
    Forward::Run<1>(keys, rounds, b);
    x = kCfb ? Xor(b[0], block) : b[0];
    Store(out + kBlock * done, x);
  }
  Store(chain, x);
}

QVL_AES_TARGET void InverseKeys(int rounds, RoundKeys& keys) {
  std::memcpy(keys.decrypt[0], keys.encrypt[rounds], kBlock);
  for (int r = 1; r < rounds; ++r) {
    Store(keys.decrypt[r], InvMixColumns(Load(keys.encrypt[rounds - r])));
  }
  std::memcpy(keys.decrypt[rounds], keys.encrypt[0], kBlock);
}

}  // namespace

bool Available() {
  static const bool available = Detect();
  return available;
}

// The key schedule word by word, as the algorithm defines it, with the
// S-box of the instructions: the words are kept in the byte order of the
// block (little-endian on these processors), where RotWord is a rotation
// right by one byte and the round constant sits in the low byte.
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
      t = SubWord((t >> 8) | (t << 24)) ^ round_constant;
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
