// A plain Rijndael written from the algorithm's definition, byte by byte,
// with no lookup tables beyond the S-box it computes itself. Slow and
// obvious on purpose: the cipher under test is checked against it for the
// block lengths that OpenSSL lacks.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace reference {

inline uint8_t Mul(uint8_t a, uint8_t b) {
  uint8_t product = 0;
  for (int bit = 0; bit < 8; ++bit) {
    if ((b >> bit) & 1) product ^= a;
    a = static_cast<uint8_t>((a << 1) ^ ((a & 0x80) ? 0x1B : 0));
  }
  return product;
}

inline std::array<uint8_t, 256> MakeSbox() {
  std::array<uint8_t, 256> box{};
  for (int x = 0; x < 256; ++x) {
    uint8_t inverse = 0;
    for (int c = 1; c < 256 && x != 0; ++c) {
      if (Mul(static_cast<uint8_t>(x), static_cast<uint8_t>(c)) == 1)
        inverse = static_cast<uint8_t>(c);
    }
    uint8_t out = 0;
    for (int i = 0; i < 8; ++i) {
      const int bit = ((inverse >> i) ^ (inverse >> ((i + 4) % 8)) ^ (inverse >> ((i + 5) % 8)) ^
                       (inverse >> ((i + 6) % 8)) ^ (inverse >> ((i + 7) % 8)) ^ (0x63 >> i)) &
                      1;
      out = static_cast<uint8_t>(out | (bit << i));
    }
    box[x] = out;
  }
  return box;
}

class Rijndael {
 public:
  Rijndael(const uint8_t* key, int key_length, int block_length)
      : nk_(key_length / 4), nb_(block_length / 4), rounds_(std::max(nk_, nb_) + 6) {
    sbox_ = MakeSbox();
    for (int x = 0; x < 256; ++x) inv_sbox_[sbox_[x]] = static_cast<uint8_t>(x);
    const int total = nb_ * (rounds_ + 1);
    words_.resize(total);
    for (int i = 0; i < nk_; ++i) {
      for (int b = 0; b < 4; ++b) words_[i][b] = key[4 * i + b];
    }
    uint8_t rcon = 1;
    for (int i = nk_; i < total; ++i) {
      std::array<uint8_t, 4> temp = words_[i - 1];
      if (i % nk_ == 0) {
        temp = {sbox_[temp[1]], sbox_[temp[2]], sbox_[temp[3]], sbox_[temp[0]]};
        temp[0] ^= rcon;
        rcon = Mul(rcon, 2);
      } else if (nk_ > 6 && i % nk_ == 4) {
        for (auto& b : temp) b = sbox_[b];
      }
      for (int b = 0; b < 4; ++b) words_[i][b] = words_[i - nk_][b] ^ temp[b];
    }
  }

  int Rounds() const { return rounds_; }

  std::vector<uint8_t> Encrypt(const std::vector<uint8_t>& in) const {
    State s = Load(in);
    AddRoundKey(s, 0);
    for (int round = 1; round <= rounds_; ++round) {
      for (auto& row : s) {
        for (auto& b : row) b = sbox_[b];
      }
      ShiftRows(s, false);
      if (round != rounds_) MixColumns(s, {2, 3, 1, 1});
      AddRoundKey(s, round);
    }
    return Store(s);
  }

  std::vector<uint8_t> Decrypt(const std::vector<uint8_t>& in) const {
    State s = Load(in);
    AddRoundKey(s, rounds_);
    for (int round = rounds_ - 1; round >= 0; --round) {
      ShiftRows(s, true);
      for (auto& row : s) {
        for (auto& b : row) b = inv_sbox_[b];
      }
      AddRoundKey(s, round);
      if (round != 0) MixColumns(s, {0x0E, 0x0B, 0x0D, 0x09});
    }
    return Store(s);
  }

 private:
  using State = std::array<std::vector<uint8_t>, 4>;  // [row][column]

  State Load(const std::vector<uint8_t>& in) const {
    State s;
    for (int r = 0; r < 4; ++r) {
      s[r].resize(nb_);
      for (int c = 0; c < nb_; ++c) s[r][c] = in[r + 4 * c];
    }
    return s;
  }

  std::vector<uint8_t> Store(const State& s) const {
    std::vector<uint8_t> out(4 * nb_);
    for (int r = 0; r < 4; ++r) {
      for (int c = 0; c < nb_; ++c) out[r + 4 * c] = s[r][c];
    }
    return out;
  }

  void AddRoundKey(State& s, int round) const {
    for (int c = 0; c < nb_; ++c) {
      for (int r = 0; r < 4; ++r) s[r][c] ^= words_[round * nb_ + c][r];
    }
  }

  void ShiftRows(State& s, bool inverse) const {
    const int offsets[4] = {0, 1, nb_ == 8 ? 3 : 2, nb_ == 8 ? 4 : 3};
    for (int r = 1; r < 4; ++r) {
      const std::vector<uint8_t> row = s[r];
      for (int c = 0; c < nb_; ++c) {
        const int shift = inverse ? nb_ - offsets[r] : offsets[r];
        s[r][c] = row[(c + shift) % nb_];
      }
    }
  }

  // Multiplies each column by the circulant matrix whose first row is m.
  void MixColumns(State& s, std::array<uint8_t, 4> m) const {
    for (int c = 0; c < nb_; ++c) {
      uint8_t col[4];
      for (int r = 0; r < 4; ++r) col[r] = s[r][c];
      for (int r = 0; r < 4; ++r) {
        uint8_t v = 0;
        for (int k = 0; k < 4; ++k) v ^= Mul(m[(k - r + 4) % 4], col[k]);
        s[r][c] = v;
      }
    }
  }

  int nk_, nb_, rounds_;
  std::array<uint8_t, 256> sbox_{}, inv_sbox_{};
  std::vector<std::array<uint8_t, 4>> words_;
};

}  // namespace reference
