#include "crypto/rijndael.h"

#include <cstring>
#include <stdexcept>

#include "base/text_helpers.h"

namespace qvl {
namespace {

// ---- constant tables, computed at compile time from GF(2^8) ----

constexpr uint8_t XTime(uint8_t b) {
  return static_cast<uint8_t>((b << 1) ^ ((b & 0x80) != 0 ? 0x1B : 0x00));
}

// Product in GF(2^8) modulo x^8 + x^4 + x^3 + x + 1.
constexpr uint8_t GfMul(uint8_t a, uint8_t b) {
  uint8_t product = 0;
  for (; b != 0; b >>= 1, a = XTime(a)) {
    if ((b & 1) != 0) product ^= a;
  }
  return product;
}

// Multiplicative inverse as b^254 (0 maps to 0).
constexpr uint8_t GfInverse(uint8_t b) {
  uint8_t result = 1;
  uint8_t power = b;
  for (int e = 254; e != 0; e >>= 1, power = GfMul(power, power)) {
    if ((e & 1) != 0) result = GfMul(result, power);
  }
  return b == 0 ? 0 : result;
}

constexpr uint8_t RotL8(uint8_t b, int n) {
  return static_cast<uint8_t>((b << n) | (b >> (8 - n)));
}

constexpr uint8_t SubByte(uint8_t b) {
  const uint8_t x = GfInverse(b);
  return static_cast<uint8_t>(x ^ RotL8(x, 1) ^ RotL8(x, 2) ^ RotL8(x, 3) ^ RotL8(x, 4) ^ 0x63);
}

constexpr uint32_t Word(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3) {
  return (uint32_t{b0} << 24) | (uint32_t{b1} << 16) | (uint32_t{b2} << 8) | b3;
}

constexpr uint32_t RotR32(uint32_t w, int n) {
  return (w >> n) | (w << (32 - n));
}

// One column of InvMixColumns applied to byte b in the top row: the
// coefficients 0e, 09, 0d, 0b.
constexpr uint32_t InvMixColumn(uint8_t b) {
  return Word(GfMul(b, 0x0E), GfMul(b, 0x09), GfMul(b, 0x0D), GfMul(b, 0x0B));
}

constexpr int kRoundConstants = 30;

struct Tables {
  uint32_t te[4][256];  // SubBytes + MixColumns, one table per row
  uint32_t td[4][256];  // InvSubBytes + InvMixColumns
  uint32_t u[4][256];   // InvMixColumns of a round key, byte by byte
  uint8_t s[256];
  uint8_t si[256];
  uint8_t rcon[kRoundConstants];
};

constexpr Tables MakeTables() {
  Tables t{};
  for (int i = 0; i < 256; ++i) {
    const auto x = static_cast<uint8_t>(i);
    const uint8_t s = SubByte(x);
    t.s[x] = s;
    t.si[s] = x;
  }
  for (int i = 0; i < 256; ++i) {
    const uint8_t s = t.s[i];
    const uint32_t te0 = Word(XTime(s), s, s, static_cast<uint8_t>(XTime(s) ^ s));
    const uint32_t td0 = InvMixColumn(t.si[i]);
    const uint32_t u0 = InvMixColumn(static_cast<uint8_t>(i));
    for (int row = 0; row < 4; ++row) {
      t.te[row][i] = row == 0 ? te0 : RotR32(te0, 8 * row);
      t.td[row][i] = row == 0 ? td0 : RotR32(td0, 8 * row);
      t.u[row][i] = row == 0 ? u0 : RotR32(u0, 8 * row);
    }
  }
  uint8_t r = 1;
  for (int i = 0; i < kRoundConstants; ++i, r = XTime(r)) t.rcon[i] = r;
  return t;
}

alignas(64) constexpr Tables kTables = MakeTables();

constexpr const uint8_t* Sbox = kTables.s;
constexpr const uint8_t* InvSbox = kTables.si;

// Row shifts by number of columns (4, 6, 8): rows 1, 2, 3 shift by 1, 2, 3
// columns, except in an 8-column block, whose rows 2 and 3 shift by 3 and 4.
constexpr int ShiftOffset(int nb, int row) {
  return nb == 8 && row > 1 ? row + 1 : row;
}

// Rounds by key length (rows) and block length (columns): 16, 24, 32 bytes.
constexpr int kRoundsTable[3][3] = {{10, 12, 14}, {12, 12, 14}, {14, 14, 14}};

constexpr bool ValidLength(int length) {
  return length == 16 || length == 24 || length == 32;
}

inline uint32_t B0(uint32_t w) {
  return w >> 24;
}
inline uint32_t B1(uint32_t w) {
  return (w >> 16) & 0xFF;
}
inline uint32_t B2(uint32_t w) {
  return (w >> 8) & 0xFF;
}
inline uint32_t B3(uint32_t w) {
  return w & 0xFF;
}

inline uint32_t LoadWord(const uint8_t* p) {
  return Word(p[0], p[1], p[2], p[3]);
}

inline void StoreWord(uint8_t* p, uint32_t w) {
  p[0] = static_cast<uint8_t>(w >> 24);
  p[1] = static_cast<uint8_t>(w >> 16);
  p[2] = static_cast<uint8_t>(w >> 8);
  p[3] = static_cast<uint8_t>(w);
}

uint32_t SubWord(uint32_t w) {
  return Word(Sbox[B0(w)], Sbox[B1(w)], Sbox[B2(w)], Sbox[B3(w)]);
}

uint32_t InvMixColumnsWord(uint32_t w) {
  return kTables.u[0][B0(w)] ^ kTables.u[1][B1(w)] ^ kTables.u[2][B2(w)] ^ kTables.u[3][B3(w)];
}

// The last round's byte for one output position: S-box of the chosen state
// byte, placed in its row.
inline uint32_t LastRoundWord(const uint8_t* box, uint32_t w0, uint32_t w1, uint32_t w2,
                              uint32_t w3) {
  return (uint32_t{box[B0(w0)]} << 24) | (uint32_t{box[B1(w1)]} << 16) |
         (uint32_t{box[B2(w2)]} << 8) | box[B3(w3)];
}

// ---- the 16-byte block: four local words, sixteen lookups per round ----

using RoundKeys = const uint32_t (*)[CRijndael::kMaxBlockWords];

// Encryption takes row r of column j from column j + r, the inverse cipher
// from column j - r (that is j + 3r modulo 4).
template <bool kInverse>
constexpr int kColumnStep = kInverse ? 3 : 1;

template <bool kInverse>
inline uint32_t RoundColumn(const uint32_t (&s)[4], int j, uint32_t key) {
  const auto& t = kInverse ? kTables.td : kTables.te;
  constexpr int step = kColumnStep<kInverse>;
  return t[0][B0(s[j])] ^ t[1][B1(s[(j + step) & 3])] ^ t[2][B2(s[(j + 2 * step) & 3])] ^
         t[3][B3(s[(j + 3 * step) & 3])] ^ key;
}

template <bool kInverse>
inline void FullRound(uint32_t (&s)[4], const uint32_t* k) {
  const uint32_t t0 = RoundColumn<kInverse>(s, 0, k[0]);
  const uint32_t t1 = RoundColumn<kInverse>(s, 1, k[1]);
  const uint32_t t2 = RoundColumn<kInverse>(s, 2, k[2]);
  const uint32_t t3 = RoundColumn<kInverse>(s, 3, k[3]);
  s[0] = t0;
  s[1] = t1;
  s[2] = t2;
  s[3] = t3;
}

// kBlocks independent 16-byte blocks side by side, each in its own four
// words: the lookups of one block hide the load latency of the other, which
// is where a single block spends most of its time.
template <bool kInverse, int kBlocks>
inline void Blocks16(RoundKeys rk, int rounds, const uint8_t* in, uint8_t* out) {
  uint32_t s[kBlocks][4];
#pragma GCC unroll 4
  for (int b = 0; b < kBlocks; ++b) {
#pragma GCC unroll 4
    for (int j = 0; j < 4; ++j) s[b][j] = LoadWord(in + 16 * b + 4 * j) ^ rk[0][j];
  }
  for (int r = 1; r < rounds; ++r) {
#pragma GCC unroll 4
    for (int b = 0; b < kBlocks; ++b) FullRound<kInverse>(s[b], rk[r]);
  }
  const uint8_t* box = kInverse ? InvSbox : Sbox;
  constexpr int step = kColumnStep<kInverse>;
#pragma GCC unroll 4
  for (int b = 0; b < kBlocks; ++b) {
#pragma GCC unroll 4
    for (int j = 0; j < 4; ++j) {
      const uint32_t w = LastRoundWord(box, s[b][j], s[b][(j + step) & 3], s[b][(j + 2 * step) & 3],
                                       s[b][(j + 3 * step) & 3]);
      StoreWord(out + 16 * b + 4 * j, w ^ rk[rounds][j]);
    }
  }
}

// ECB over a run of 16-byte blocks, two at a time.
template <bool kInverse>
void Ecb16(RoundKeys rk, int rounds, const uint8_t* in, uint8_t* out, size_t n) {
  size_t done = 0;
  for (; done + 32 <= n; done += 32) Blocks16<kInverse, 2>(rk, rounds, in + done, out + done);
  if (done < n) Blocks16<kInverse, 1>(rk, rounds, in + done, out + done);
}

// ---- 24- and 32-byte blocks: Nb columns in the caller's state arrays ----

// Column of row `row` that feeds column j: the row's shift forwards for
// encryption, backwards for the inverse cipher.
template <bool kInverse>
inline int SourceColumn(int nb, int j, int row) {
  const int shift = kInverse ? nb - ShiftOffset(nb, row) : ShiftOffset(nb, row);
  return (j + shift) % nb;
}

template <bool kInverse>
void GeneralBlock(RoundKeys rk, int rounds, int nb, uint32_t* a, uint32_t* t, const uint8_t* in,
                  uint8_t* out) {
  const auto& tables = kInverse ? kTables.td : kTables.te;
  const uint8_t* box = kInverse ? InvSbox : Sbox;
  for (int j = 0; j < nb; ++j) a[j] = LoadWord(in + 4 * j) ^ rk[0][j];
  for (int r = 1; r < rounds; ++r) {
    for (int j = 0; j < nb; ++j) {
      t[j] = tables[0][B0(a[j])] ^ tables[1][B1(a[SourceColumn<kInverse>(nb, j, 1)])] ^
             tables[2][B2(a[SourceColumn<kInverse>(nb, j, 2)])] ^
             tables[3][B3(a[SourceColumn<kInverse>(nb, j, 3)])] ^ rk[r][j];
    }
    std::memcpy(a, t, sizeof(uint32_t) * static_cast<size_t>(nb));
  }
  for (int j = 0; j < nb; ++j) {
    const uint32_t w =
        LastRoundWord(box, a[j], a[SourceColumn<kInverse>(nb, j, 1)],
                      a[SourceColumn<kInverse>(nb, j, 2)], a[SourceColumn<kInverse>(nb, j, 3)]);
    StoreWord(out + 4 * j, w ^ rk[rounds][j]);
  }
}

void XorBlock(uint8_t* target, const uint8_t* with, int length) {
  for (int i = 0; i < length; ++i) target[i] ^= with[i];
}

}  // namespace

CRijndael::~CRijndael() {
  SecureWipe(enc_keys_, sizeof enc_keys_);
  SecureWipe(dec_keys_, sizeof dec_keys_);
  SecureWipe(key_words_, sizeof key_words_);
  SecureWipe(state_a_, sizeof state_a_);
  SecureWipe(state_t_, sizeof state_t_);
  SecureWipe(&aes_keys_, sizeof aes_keys_);
}

bool CRijndael::ProcessorHasAesInstructions() {
  return aes_instructions::Available();
}

void CRijndael::Setup(const uint8_t* key, const uint8_t* chain, int key_length, int block_length) {
  if (key == nullptr) throw std::runtime_error("Empty key");
  if (!ValidLength(key_length)) throw std::runtime_error("Incorrect key length");
  if (!ValidLength(block_length)) throw std::runtime_error("Incorrect block length");
  key_length_ = key_length;
  block_length_ = block_length;
  // A missing chain block reads as zero bytes rather than through a null
  // pointer.
  std::memset(initial_chain_, 0, sizeof initial_chain_);
  if (chain != nullptr) std::memcpy(initial_chain_, chain, static_cast<size_t>(block_length));
  std::memcpy(chain_, initial_chain_, sizeof chain_);
  rounds_ = kRoundsTable[(key_length - 16) / 8][(block_length - 16) / 8];
  instructions_ = block_length == 16 && path_ == Path::kBest && aes_instructions::Available();
  // Only the path in use holds key material; the other's is wiped, so a
  // re-key leaves nothing of the previous key behind.
  if (instructions_) {
    aes_instructions::ExpandKey(key, key_length, rounds_, aes_keys_);
    SecureWipe(enc_keys_, sizeof enc_keys_);
    SecureWipe(dec_keys_, sizeof dec_keys_);
  } else {
    ExpandKey(key);
    SecureWipe(&aes_keys_, sizeof aes_keys_);
  }
  key_ready_ = true;
}

void CRijndael::ExpandKey(const uint8_t* key) {
  const int nk = key_length_ / 4;
  const int nb = block_length_ / 4;
  const int total = (rounds_ + 1) * nb;
  int placed = 0;
  // Each expanded word w[i] is encryption key (i / Nb, i % Nb) and
  // decryption key (rounds - i / Nb, i % Nb).
  // Places the current group of nk words; returns false once all are placed.
  auto place_group = [&] {
    for (int i = 0; i < nk && placed < total; ++i, ++placed) {
      enc_keys_[placed / nb][placed % nb] = key_words_[i];
      dec_keys_[rounds_ - placed / nb][placed % nb] = key_words_[i];
    }
    return placed < total;
  };
  for (int i = 0; i < nk; ++i) key_words_[i] = LoadWord(key + 4 * i);
  // Each group's words come from the group before.
  for (int group = 0; place_group(); ++group) {
    uint32_t* w = key_words_;
    w[0] ^= SubWord(RotR32(w[nk - 1], 24)) ^ (uint32_t{kTables.rcon[group]} << 24);
    for (int i = 1; i < nk; ++i) {
      w[i] ^= (nk == 8 && i == 4) ? SubWord(w[i - 1]) : w[i - 1];
    }
  }
  SecureWipe(key_words_, sizeof key_words_);
  // Equivalent inverse cipher: the middle decryption rounds take their key
  // through InvMixColumns once here, so no block operation derives keys.
  for (int r = 1; r < rounds_; ++r) {
    for (int c = 0; c < nb; ++c) dec_keys_[r][c] = InvMixColumnsWord(dec_keys_[r][c]);
  }
}

void CRijndael::RequireKey() const {
  if (!key_ready_) throw std::runtime_error("Object not Initialized");
}

void CRijndael::CipherBlock(const uint8_t* in, uint8_t* out) {
  RequireKey();
  if (instructions_) {
    aes_instructions::EncryptEcb(aes_keys_, rounds_, in, out, 1);
  } else if (block_length_ == 16) {
    Blocks16<false, 1>(enc_keys_, rounds_, in, out);
  } else {
    GeneralBlock<false>(enc_keys_, rounds_, block_length_ / 4, state_a_, state_t_, in, out);
  }
}

void CRijndael::InvCipherBlock(const uint8_t* in, uint8_t* out) {
  RequireKey();
  if (instructions_) {
    aes_instructions::DecryptEcb(aes_keys_, rounds_, in, out, 1);
  } else if (block_length_ == 16) {
    Blocks16<true, 1>(dec_keys_, rounds_, in, out);
  } else {
    GeneralBlock<true>(dec_keys_, rounds_, block_length_ / 4, state_a_, state_t_, in, out);
  }
}

void CRijndael::EncryptBuffer(const uint8_t* in, uint8_t* out, size_t n, ChainMode mode) {
  ProcessBuffer(in, out, n, mode, /*inverse=*/false);
}

void CRijndael::DecryptBuffer(const uint8_t* in, uint8_t* out, size_t n, ChainMode mode) {
  ProcessBuffer(in, out, n, mode, /*inverse=*/true);
}

void CRijndael::ProcessBuffer(const uint8_t* in, uint8_t* out, size_t n, ChainMode mode,
                              bool inverse) {
  RequireKey();
  const auto block = static_cast<size_t>(block_length_);
  if (n == 0 || n % block != 0) throw std::runtime_error("Data not multiple of Block Size");
  if (instructions_) return InstructionBuffer(in, out, n / block, mode, inverse);
  if (block_length_ == 16 && mode != CBC && mode != CFB) {
    if (inverse) return Ecb16<true>(dec_keys_, rounds_, in, out, n);
    return Ecb16<false>(enc_keys_, rounds_, in, out, n);
  }
  for (size_t done = 0; done < n; done += block, in += block, out += block) {
    switch (mode) {
      case CBC:
        if (inverse) {
          InvCipherBlock(in, out);
          XorBlock(out, chain_, block_length_);
          std::memcpy(chain_, in, block);
        } else {
          XorBlock(chain_, in, block_length_);
          CipherBlock(chain_, out);
          std::memcpy(chain_, out, block);
        }
        break;
      case CFB:
        // Both directions run the cipher forwards; the chain takes the
        // cipher text, which is the output or the input.
        CipherBlock(chain_, out);
        XorBlock(out, in, block_length_);
        std::memcpy(chain_, inverse ? in : out, block);
        break;
      default:
        if (inverse) {
          InvCipherBlock(in, out);
        } else {
          CipherBlock(in, out);
        }
        break;
    }
  }
}

void CRijndael::InstructionBuffer(const uint8_t* in, uint8_t* out, size_t blocks, ChainMode mode,
                                  bool inverse) {
  namespace aes = aes_instructions;
  switch (mode) {
    case CBC:
      return (inverse ? aes::DecryptCbc : aes::EncryptCbc)(aes_keys_, rounds_, chain_, in, out,
                                                           blocks);
    case CFB:
      return (inverse ? aes::DecryptCfb : aes::EncryptCfb)(aes_keys_, rounds_, chain_, in, out,
                                                           blocks);
    default:
      return (inverse ? aes::DecryptEcb : aes::EncryptEcb)(aes_keys_, rounds_, in, out, blocks);
  }
}

}  // namespace qvl
