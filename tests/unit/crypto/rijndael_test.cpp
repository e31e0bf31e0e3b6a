/*
 * Checks CRijndael on both of its paths against three sources: the FIPS-197 Appendix C vectors,
 * OpenSSL for 16-byte blocks in ECB, CBC and CFB, and the plain reference for the nine key and
 * block length pairs. Keyed and Rekey set a cipher up and check which path it took. Encrypt and
 * Decrypt wrap the buffer calls, and the object carries its chain on from one call to the next.
 * ChainReference rebuilds the three modes over the reference block functions and keeps its own
 * chain in step with the cipher's. Each parameterized suite is combined with kPaths, so every case
 * runs on kBest and on kTableCode; the remaining tests fix error messages, failed Setup, the chain
 * and rekeying.
 */
#include "crypto/rijndael.h"

#include <gtest/gtest.h>

// The cross build for 64-bit ARM (aarch64-check beside this file) has no
// OpenSSL for that processor and defines QVL_WITHOUT_OPENSSL: there the
// FIPS vectors and the plain reference in every length and mode do the
// checking.
#if !defined(QVL_WITHOUT_OPENSSL)
#include <openssl/evp.h>
// Set only where OpenSSL is present. The whole OpenSSL suite below is compiled under this macro.
#define QVL_CHECK_AGAINST_OPENSSL 1
#endif

#include <functional>
#include <memory>
#include <ostream>
#include <random>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "reference_rijndael.h"

namespace qvl {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes FromHex(const std::string& hex) {
  Bytes bytes;
  // Reads two hex digits at a time. A trailing odd digit is dropped, so "0a1" gives {0x0a}, and an
  // empty string gives no bytes.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

Bytes RandomBytes(std::mt19937& rng, size_t n) {
  Bytes bytes(n);
  // Keeps the low byte of each engine output. Every test seeds its engine with a fixed number, so
  // the random data is the same on every run.
  for (auto& b : bytes) b = static_cast<uint8_t>(rng());
  return bytes;
}

// The output is sized to the input. The cipher keeps its chain, so a second call continues where
// the first stopped.
Bytes Encrypt(CRijndael& cipher, const Bytes& in, CRijndael::ChainMode mode) {
  Bytes out(in.size());
  cipher.EncryptBuffer(in.data(), out.data(), in.size(), mode);
  return out;
}

Bytes Decrypt(CRijndael& cipher, const Bytes& in, CRijndael::ChainMode mode) {
  Bytes out(in.size());
  cipher.DecryptBuffer(in.data(), out.data(), in.size(), mode);
  return out;
}

// ---- the two paths of the AES cases ----

// Every check below runs once per path: kBest is the AES instructions on
// a processor that has them (the product's path), kTableCode the tables.
using Path = CRijndael::Path;
// kBest selects the instructions only for 16-byte blocks on a processor that has them. kTableCode
// always selects the tables.
constexpr Path kPaths[] = {Path::kBest, Path::kTableCode};

std::string PathName(Path path) {
  if (path == Path::kTableCode) return "TableCode";
  // The name of kBest depends on the processor, so test names differ between machines.
  return CRijndael::ProcessorHasAesInstructions() ? "Instructions" : "BestIsTableCode";
}

// Keys a cipher on the given path and checks that the path is taken: the
// instructions for 16-byte blocks under kBest where the processor has
// them, the table code otherwise.
void Rekey(CRijndael& cipher, Path path, const Bytes& key, const Bytes& chain, int key_length,
           int block_length) {
  cipher.Setup(key.data(), chain.data(), key_length, block_length);
  // This is the only combination that must select the instructions; Rekey fails the test whenever
  // the object's choice differs from it.
  const bool instructions =
      path == Path::kBest && block_length == 16 && CRijndael::ProcessorHasAesInstructions();
  EXPECT_EQ(cipher.UsesAesInstructions(), instructions)
      << PathName(path) << " key " << key_length << " block " << block_length;
}

// Calls the path-taking constructor and then Rekey, so every keyed cipher in these tests has
// already had its path checked.
CRijndael Keyed(Path path, const Bytes& key, const Bytes& chain, int key_length, int block_length) {
  CRijndael cipher(path);
  Rekey(cipher, path, key, chain, key_length, block_length);
  return cipher;
}

// A test name: the case's name, then the path's.
template <typename Case>
std::string WithPath(const ::testing::TestParamInfo<std::tuple<Case, Path>>& info,
                     const std::string& case_name) {
  // For example, the AES128 vector on kTableCode is named "AES128_TableCode".
  return case_name + "_" + PathName(std::get<1>(info.param));
}

// ---- published vectors ----

struct FipsVector {
  const char* name;
  const char* key;
  const char* cipher;
};

// gtest calls this to print a parameter in failure messages.
void PrintTo(const FipsVector& v, std::ostream* os) {
  *os << v.name;
}

// FIPS-197 Appendix C: plaintext 00112233445566778899aabbccddeeff, key
// bytes 00, 01, 02, ... of the given length.
const FipsVector kFipsVectors[] = {
    {"AES128", "000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a"},
    {"AES192", "000102030405060708090a0b0c0d0e0f1011121314151617",
     "dda97ca4864cdfe06eaf70a0ec0d7191"},
    {"AES256", "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
     "8ea2b7ca516745bfeafc49904b496089"},
};

class FipsTest : public ::testing::TestWithParam<std::tuple<FipsVector, Path>> {};

TEST_P(FipsTest, CipherAndInverseReproduceTheVector) {
  const auto& [vector, path] = GetParam();
  const Bytes key = FromHex(vector.key);
  // Appendix C uses one plaintext for all three key lengths, so only the key and the ciphertext
  // vary per vector.
  const Bytes plain = FromHex("00112233445566778899aabbccddeeff");
  const Bytes expected = FromHex(vector.cipher);
  // ECB never reads the chain, but Setup is still given a full zero block.
  const Bytes chain(16, 0);
  CRijndael cipher = Keyed(path, key, chain, static_cast<int>(key.size()), 16);
  Bytes out(16);
  cipher.CipherBlock(plain.data(), out.data());
  EXPECT_EQ(out, expected);
  // Reuses out: the single-block inverse must turn the expected ciphertext back into the
  // plaintext.
  cipher.InvCipherBlock(expected.data(), out.data());
  EXPECT_EQ(out, plain);
  // The buffer calls in ECB on one block must agree with the single-block calls.
  EXPECT_EQ(Encrypt(cipher, plain, CRijndael::ECB), expected);
  EXPECT_EQ(Decrypt(cipher, expected, CRijndael::ECB), plain);
  // The from-the-definition reference agrees, so it can stand in where
  // OpenSSL has nothing to offer.
  const reference::Rijndael plain_reference(key.data(), static_cast<int>(key.size()), 16);
  // Checks the reference on the same vectors before the length tests below rely on it.
  EXPECT_EQ(plain_reference.Encrypt(plain), expected);
  EXPECT_EQ(plain_reference.Decrypt(expected), plain);
}

INSTANTIATE_TEST_SUITE_P(AppendixC, FipsTest,
                         ::testing::Combine(::testing::ValuesIn(kFipsVectors),
                                            ::testing::ValuesIn(kPaths)),
                         [](const auto& param_info) {
                           return WithPath(param_info, std::get<0>(param_info.param).name);
                         });

TEST(RijndaelRounds, FollowKeyAndBlockLength) {
  // Rows of expected are key lengths and columns are block lengths. Each entry is the larger
  // length / 4 + 6; for a 16-byte key with 24-byte blocks that is 6 + 6 = 12.
  const int lengths[] = {16, 24, 32};
  const int expected[3][3] = {{10, 12, 14}, {12, 12, 14}, {14, 14, 14}};
  // Both buffers hold 32 bytes, so Setup has bytes to read for every key length and block length
  // tried.
  const Bytes key(32, 7), chain(32, 0);
  for (int k = 0; k < 3; ++k) {
    for (int b = 0; b < 3; ++b) {
      CRijndael cipher;
      cipher.Setup(key.data(), chain.data(), lengths[k], lengths[b]);
      EXPECT_EQ(cipher.Rounds(), expected[k][b]) << lengths[k] << "/" << lengths[b];
      EXPECT_EQ(cipher.KeyLength(), lengths[k]);
      EXPECT_EQ(cipher.BlockLength(), lengths[b]);
    }
  }
}

// ---- OpenSSL on random keys and buffers (16-byte blocks) ----

#if defined(QVL_CHECK_AGAINST_OPENSSL)

const EVP_CIPHER* OpenSslCipher(int key_length, CRijndael::ChainMode mode) {
  // Any key length other than 16 or 24 maps to the 256-bit cipher. Any mode other than CBC and CFB
  // maps to ECB.
  switch (mode) {
    case CRijndael::CBC:
      return key_length == 16   ? EVP_aes_128_cbc()
             : key_length == 24 ? EVP_aes_192_cbc()
                                : EVP_aes_256_cbc();
    case CRijndael::CFB:
      // cfb128 feeds back a whole 16-byte block, the same as the CFB branch of ChainReference.
      return key_length == 16   ? EVP_aes_128_cfb128()
             : key_length == 24 ? EVP_aes_192_cfb128()
                                : EVP_aes_256_cfb128();
    default:
      return key_length == 16   ? EVP_aes_128_ecb()
             : key_length == 24 ? EVP_aes_192_ecb()
                                : EVP_aes_256_ecb();
  }
}

// One OpenSSL context kept across calls, so its chain runs on like ours.
class OpenSslStream {
 public:
  OpenSslStream(int key_length, CRijndael::ChainMode mode, const Bytes& key, const Bytes& iv,
                bool encrypt)
      : ctx_(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free) {
    // ECB takes no IV, so none is passed.
    const uint8_t* chain = mode == CRijndael::ECB ? nullptr : iv.data();
    EXPECT_EQ(EVP_CipherInit_ex(ctx_.get(), OpenSslCipher(key_length, mode), nullptr, key.data(),
                                chain, encrypt ? 1 : 0),
              1);
    // With padding off, each Update on whole blocks returns exactly its input, including the last
    // block when decrypting.
    EVP_CIPHER_CTX_set_padding(ctx_.get(), 0);
  }
  Bytes Update(const Bytes& in) {
    Bytes out(in.size());
    // The inputs are whole blocks, so written must equal the input size; the next line checks
    // this.
    int written = 0;
    EXPECT_EQ(
        EVP_CipherUpdate(ctx_.get(), out.data(), &written, in.data(), static_cast<int>(in.size())),
        1);
    EXPECT_EQ(written, static_cast<int>(in.size()));
    return out;
  }

 private:
  // The context is freed with EVP_CIPHER_CTX_free when the stream goes out of scope.
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx_;
};

struct ModeCase {
  int key_length;
  CRijndael::ChainMode mode;
};

void PrintTo(const ModeCase& c, std::ostream* os) {
  *os << "key " << c.key_length << " mode " << c.mode;
}

std::string ModeCaseName(const ::testing::TestParamInfo<std::tuple<ModeCase, Path>>& info) {
  static const char* kModes[] = {"ECB", "CBC", "CFB"};
  const ModeCase& c = std::get<0>(info.param);
  // The mode is turned into text by indexing kModes with its value; the key length is given in
  // bits. A 24-byte key therefore gives "AES192" followed by the mode's name.
  return WithPath(info, "AES" + std::to_string(c.key_length * 8) + kModes[c.mode]);
}

class OpenSslTest : public ::testing::TestWithParam<std::tuple<ModeCase, Path>> {};

// Random keys, chains and buffers of 1 to 20 blocks (the instructions take
// eight at a time, then the rest one by one), each buffer cut into up to
// three calls: the chain must carry across calls in both directions.
TEST_P(OpenSslTest, MatchesOpenSslAcrossCalls) {
  const auto [mode_case, path] = GetParam();
  const auto [key_length, mode] = mode_case;
  // Each key length and mode pair gets its own seed, and so its own fixed data.
  std::mt19937 rng(static_cast<unsigned>(key_length * 10 + mode));
  for (int trial = 0; trial < 40; ++trial) {
    const Bytes key = RandomBytes(rng, static_cast<size_t>(key_length));
    const Bytes iv = RandomBytes(rng, 16);
    // Encryption and decryption each use their own object, because each object carries its own
    // chain.
    CRijndael encryptor = Keyed(path, key, iv, key_length, 16);
    CRijndael decryptor = Keyed(path, key, iv, key_length, 16);
    OpenSslStream ref_encrypt(key_length, mode, key, iv, true);
    OpenSslStream ref_decrypt(key_length, mode, key, iv, false);
    // One to three calls per trial, so that the chain has to carry across calls.
    const int calls = 1 + static_cast<int>(rng() % 3);
    for (int call = 0; call < calls; ++call) {
      // One to twenty blocks per call, which covers full groups of eight blocks and the remainder
      // after them.
      const Bytes plain = RandomBytes(rng, 16 * (1 + rng() % 20));
      const Bytes expected = ref_encrypt.Update(plain);
      // ASSERT ends the test at the first mismatch, because every later call depends on the chain
      // this call left behind.
      ASSERT_EQ(Encrypt(encryptor, plain, mode), expected) << "trial " << trial << " call " << call;
      ASSERT_EQ(Decrypt(decryptor, expected, mode), ref_decrypt.Update(expected))
          << "trial " << trial << " call " << call;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    RandomData, OpenSslTest,
    ::testing::Combine(::testing::Values(ModeCase{16, CRijndael::ECB}, ModeCase{16, CRijndael::CBC},
                                         ModeCase{16, CRijndael::CFB}, ModeCase{24, CRijndael::ECB},
                                         ModeCase{24, CRijndael::CBC}, ModeCase{24, CRijndael::CFB},
                                         ModeCase{32, CRijndael::ECB}, ModeCase{32, CRijndael::CBC},
                                         ModeCase{32, CRijndael::CFB}),
                       ::testing::ValuesIn(kPaths)),
    ModeCaseName);

#endif  // QVL_CHECK_AGAINST_OPENSSL

// ---- every key and block length against the plain reference ----

using BlockFn = std::function<Bytes(const Bytes&)>;

Bytes Xor(Bytes a, const Bytes& b) {
  // Only the length of a counts, so b must be at least as long as a.
  for (size_t i = 0; i < a.size(); ++i) a[i] ^= b[i];
  return a;
}

Bytes Slice(const Bytes& data, size_t at, size_t n) {
  // The caller must keep at + n within the size of data.
  return Bytes(data.begin() + static_cast<long>(at), data.begin() + static_cast<long>(at + n));
}

// The chaining modes written out over a reference block function.
Bytes ChainReference(CRijndael::ChainMode mode, bool encrypt, const BlockFn& cipher,
                     const BlockFn& inverse, Bytes& chain, const Bytes& data) {
  // The chain sets the block size, so chain must be exactly one block long and data a whole number
  // of blocks.
  const size_t block = chain.size();
  Bytes out;
  for (size_t at = 0; at < data.size(); at += block) {
    const Bytes in = Slice(data, at, block);
    Bytes result;
    if (mode == CRijndael::CBC && encrypt) {
      // CBC encryption XORs the chain into the plaintext before the cipher, and the ciphertext
      // becomes the next chain.
      result = cipher(Xor(chain, in));
      chain = result;
    } else if (mode == CRijndael::CBC) {
      // CBC decryption XORs the chain in after the inverse; the incoming ciphertext becomes the
      // next chain.
      result = Xor(inverse(in), chain);
      chain = in;
    } else if (mode == CRijndael::CFB) {
      // CFB uses the forward cipher in both directions. The chain always takes the ciphertext,
      // which is the result when encrypting and the input when decrypting.
      result = Xor(cipher(chain), in);
      chain = encrypt ? result : in;
    } else {
      // Any mode other than CBC or CFB is handled as ECB here, which matches
      // UnknownModeWorksAsEcb.
      result = encrypt ? cipher(in) : inverse(in);
    }
    out.insert(out.end(), result.begin(), result.end());
  }
  return out;
}

struct LengthCase {
  int key_length;
  int block_length;
};

void PrintTo(const LengthCase& c, std::ostream* os) {
  *os << "key " << c.key_length << " block " << c.block_length;
}

class ReferenceTest : public ::testing::TestWithParam<std::tuple<LengthCase, Path>> {};

TEST_P(ReferenceTest, MatchesPlainRijndaelInEveryMode) {
  const auto [length_case, path] = GetParam();
  const auto [key_length, block_length] = length_case;
  const auto block = static_cast<size_t>(block_length);
  // The seed depends on both lengths; key 24 with block 32 gives 2432.
  std::mt19937 rng(static_cast<unsigned>(key_length * 100 + block_length));
  for (int trial = 0; trial < 6; ++trial) {
    const Bytes key = RandomBytes(rng, static_cast<size_t>(key_length));
    const Bytes iv = RandomBytes(rng, block);
    const reference::Rijndael ref(key.data(), key_length, block_length);
    // The lambdas hold ref by reference, and both live only for this trial.
    const BlockFn cipher = [&](const Bytes& in) { return ref.Encrypt(in); };
    const BlockFn inverse = [&](const Bytes& in) { return ref.Decrypt(in); };
    for (auto mode : {CRijndael::ECB, CRijndael::CBC, CRijndael::CFB}) {
      // New objects for each mode, so every mode starts its chain from iv, just as enc_chain and
      // dec_chain do.
      CRijndael encryptor = Keyed(path, key, iv, key_length, block_length);
      CRijndael decryptor = Keyed(path, key, iv, key_length, block_length);
      Bytes enc_chain = iv, dec_chain = iv;
      // Two calls, so the chain left by the first call is checked in the second.
      for (int call = 0; call < 2; ++call) {
        // Up to 20 blocks: the instructions take eight at a time.
        const Bytes plain = RandomBytes(rng, block * (1 + rng() % 20));
        // ChainReference updates enc_chain here, keeping it in step with the encryptor for the
        // next call.
        const Bytes expected = ChainReference(mode, true, cipher, inverse, enc_chain, plain);
        ASSERT_EQ(Encrypt(encryptor, plain, mode), expected) << "mode " << mode;
        ASSERT_EQ(Decrypt(decryptor, expected, mode),
                  ChainReference(mode, false, cipher, inverse, dec_chain, expected))
            << "mode " << mode;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    AllLengths, ReferenceTest,
    ::testing::Combine(::testing::Values(LengthCase{16, 16}, LengthCase{16, 24}, LengthCase{16, 32},
                                         LengthCase{24, 16}, LengthCase{24, 24}, LengthCase{24, 32},
                                         LengthCase{32, 16}, LengthCase{32, 24},
                                         LengthCase{32, 32}),
                       ::testing::ValuesIn(kPaths)),
    [](const auto& param_info) {
      const LengthCase& c = std::get<0>(param_info.param);
      return WithPath(param_info, "Key" + std::to_string(c.key_length) + "Block" +
                                      std::to_string(c.block_length));
    });

// One object re-keyed between the block lengths moves between the paths
// and keeps matching the reference; the paths' key material does not mix.
TEST(RijndaelPaths, RekeyingMovesBetweenPaths) {
  std::mt19937 rng(7);
  // The block length changes between steps, so under kBest on a processor with the instructions
  // the same object moves between instructions and tables.
  const LengthCase sequence[] = {{16, 16}, {16, 24}, {32, 16}, {24, 32}, {24, 16}};
  for (Path path : kPaths) {
    CRijndael cipher(path);
    // Before Setup the object has no key, so it must not report the instructions.
    EXPECT_FALSE(cipher.UsesAesInstructions()) << "not keyed yet";
    for (const auto [key_length, block_length] : sequence) {
      const Bytes key = RandomBytes(rng, static_cast<size_t>(key_length));
      const Bytes plain = RandomBytes(rng, static_cast<size_t>(block_length) * 3);
      // 32 zero bytes cover every block length in the sequence, and ECB never reads them.
      Rekey(cipher, path, key, Bytes(32, 0), key_length, block_length);
      const reference::Rijndael ref(key.data(), key_length, block_length);
      const BlockFn encrypt = [&](const Bytes& in) { return ref.Encrypt(in); };
      const BlockFn decrypt = [&](const Bytes& in) { return ref.Decrypt(in); };
      // In ECB this chain only tells ChainReference the block size.
      Bytes chain(static_cast<size_t>(block_length), 0);
      const Bytes expected = ChainReference(CRijndael::ECB, true, encrypt, decrypt, chain, plain);
      EXPECT_EQ(Encrypt(cipher, plain, CRijndael::ECB), expected)
          << PathName(path) << " key " << key_length << " block " << block_length;
      EXPECT_EQ(Decrypt(cipher, expected, CRijndael::ECB), plain);
    }
  }
}

// ---- errors ----

std::string ErrorOf(const std::function<void()>& action) {
  // Catches only std::exception; anything else thrown passes through to the test.
  try {
    action();
  } catch (const std::exception& e) {
    // The tests compare this message text exactly.
    return e.what();
  }
  // Returned when the action does not throw.
  return "(no error)";
}

// The cases fix the order of the checks. A null key is reported before the lengths, the key length
// before the block length, and a missing key before the data size. Zero bytes is reported as not a
// multiple of the block size. With 24-byte blocks, 16 bytes is refused even though it is a whole
// AES block.
TEST(RijndaelErrors, MessagesInTheirOrder) {
  const Bytes key(32, 1), chain(32, 0);
  Bytes in(64, 2), out(64);
  CRijndael unkeyed;
  CRijndael keyed;
  keyed.Setup(key.data(), chain.data(), 16, 16);
  CRijndael wide;
  wide.Setup(key.data(), chain.data(), 16, 24);
  struct Case {
    const char* what;
    std::function<void()> action;
    const char* message;
  } cases[] = {
      {"no key", [&] { unkeyed.Setup(nullptr, chain.data(), 16, 16); }, "Empty key"},
      {"no key before lengths", [&] { unkeyed.Setup(nullptr, chain.data(), 20, 8); }, "Empty key"},
      {"key length first", [&] { unkeyed.Setup(key.data(), chain.data(), 20, 8); },
       "Incorrect key length"},
      {"block length", [&] { unkeyed.Setup(key.data(), chain.data(), 16, 8); },
       "Incorrect block length"},
      {"cipher unkeyed", [&] { unkeyed.CipherBlock(in.data(), out.data()); },
       "Object not Initialized"},
      {"inverse unkeyed", [&] { unkeyed.InvCipherBlock(in.data(), out.data()); },
       "Object not Initialized"},
      {"encrypt unkeyed before size", [&] { unkeyed.EncryptBuffer(in.data(), out.data(), 0); },
       "Object not Initialized"},
      {"decrypt unkeyed before size", [&] { unkeyed.DecryptBuffer(in.data(), out.data(), 17); },
       "Object not Initialized"},
      {"encrypt nothing", [&] { keyed.EncryptBuffer(in.data(), out.data(), 0); },
       "Data not multiple of Block Size"},
      {"encrypt 17", [&] { keyed.EncryptBuffer(in.data(), out.data(), 17); },
       "Data not multiple of Block Size"},
      {"decrypt 17", [&] { keyed.DecryptBuffer(in.data(), out.data(), 17, CRijndael::CBC); },
       "Data not multiple of Block Size"},
      {"16 with 24-byte blocks", [&] { wide.EncryptBuffer(in.data(), out.data(), 16); },
       "Data not multiple of Block Size"},
  };
  // c.what names the failing case in the message.
  for (const Case& c : cases) EXPECT_EQ(ErrorOf(c.action), c.message) << c.what;
  // 48 bytes is three 16-byte blocks, so the same keyed object must accept it in CFB.
  EXPECT_EQ(ErrorOf([&] { keyed.EncryptBuffer(in.data(), out.data(), 48, CRijndael::CFB); }),
            "(no error)");
}

class RijndaelPathTest : public ::testing::TestWithParam<Path> {};

TEST_P(RijndaelPathTest, FailedSetupLeavesTheObjectAsItWas) {
  const Bytes key1(16, 1), key2(16, 2), chain(16, 0), plain(16, 9);
  CRijndael cipher(GetParam());
  // A block length of 8 fails Setup on an object with no key, and the object stays without a key.
  EXPECT_EQ(ErrorOf([&] { cipher.Setup(key1.data(), chain.data(), 16, 8); }),
            "Incorrect block length");
  EXPECT_EQ(ErrorOf([&] { Encrypt(cipher, plain, CRijndael::ECB); }), "Object not Initialized");

  cipher.Setup(key1.data(), chain.data(), 16, 16);
  const Bytes before = Encrypt(cipher, plain, CRijndael::ECB);
  // On a keyed object, a Setup that fails on either length must keep the old key and block length;
  // the Encrypt after it must match before.
  EXPECT_EQ(ErrorOf([&] { cipher.Setup(key2.data(), chain.data(), 24, 12); }),
            "Incorrect block length");
  EXPECT_EQ(ErrorOf([&] { cipher.Setup(key2.data(), chain.data(), 17, 16); }),
            "Incorrect key length");
  EXPECT_EQ(Encrypt(cipher, plain, CRijndael::ECB), before);
  EXPECT_EQ(cipher.BlockLength(), 16);
}

// ---- modes and the chain ----

TEST_P(RijndaelPathTest, UnknownModeWorksAsEcb) {
  std::mt19937 rng(3);
  const Bytes key = RandomBytes(rng, 16), chain = RandomBytes(rng, 16);
  const Bytes data = RandomBytes(rng, 80);
  // 3 is outside the three named modes.
  const auto mode3 = static_cast<CRijndael::ChainMode>(3);
  CRijndael cipher(GetParam());
  cipher.Setup(key.data(), chain.data(), 16, 16);
  EXPECT_EQ(Encrypt(cipher, data, mode3), Encrypt(cipher, data, CRijndael::ECB));
  // The random data is fed to Decrypt as ciphertext, so any bytes will do.
  EXPECT_EQ(Decrypt(cipher, data, mode3), Decrypt(cipher, data, CRijndael::ECB));
}

TEST_P(RijndaelPathTest, CbcChainCarriesAcrossCallsUntilSetup) {
  std::mt19937 rng(4);
  const Bytes key = RandomBytes(rng, 16), chain = RandomBytes(rng, 16);
  const Bytes data = RandomBytes(rng, 32);
  const Bytes first = Slice(data, 0, 16), second = Slice(data, 16, 16);
  CRijndael cipher(GetParam());
  cipher.Setup(key.data(), chain.data(), 16, 16);
  const Bytes whole = Encrypt(cipher, data, CRijndael::CBC);

  // Setup puts the chain back to the given block, so the split calls start where the whole call
  // started.
  cipher.Setup(key.data(), chain.data(), 16, 16);
  Bytes split = Encrypt(cipher, first, CRijndael::CBC);
  const Bytes rest = Encrypt(cipher, second, CRijndael::CBC);
  split.insert(split.end(), rest.begin(), rest.end());
  EXPECT_EQ(split, whole);

  // A Setup between the calls starts the chain again: the second block is
  // then encrypted as if it came first.
  cipher.Setup(key.data(), chain.data(), 16, 16);
  // The result is not needed; the call only moves the chain before the next Setup resets it.
  Encrypt(cipher, first, CRijndael::CBC);
  cipher.Setup(key.data(), chain.data(), 16, 16);
  const Bytes restarted = Encrypt(cipher, second, CRijndael::CBC);
  cipher.Setup(key.data(), chain.data(), 16, 16);
  EXPECT_EQ(restarted, Encrypt(cipher, second, CRijndael::CBC));
  // In the whole run the second block was chained from the first ciphertext, so a restarted chain
  // gives a different result.
  EXPECT_NE(restarted, Slice(whole, 16, 16));
}

TEST_P(RijndaelPathTest, EcbIgnoresTheChainBlock) {
  std::mt19937 rng(5);
  const Bytes key = RandomBytes(rng, 16), data = RandomBytes(rng, 48);
  CRijndael a(GetParam()), b(GetParam());
  // Each object gets its own random chain; ECB output must still agree.
  a.Setup(key.data(), RandomBytes(rng, 16).data(), 16, 16);
  b.Setup(key.data(), RandomBytes(rng, 16).data(), 16, 16);
  EXPECT_EQ(Encrypt(a, data, CRijndael::ECB), Encrypt(b, data, CRijndael::ECB));
  EXPECT_EQ(Decrypt(a, data, CRijndael::ECB), Decrypt(b, data, CRijndael::ECB));
}

TEST_P(RijndaelPathTest, MissingChainBlockReadsAsZeros) {
  std::mt19937 rng(6);
  const Bytes key = RandomBytes(rng, 16), data = RandomBytes(rng, 48), zeros(16, 0);
  CRijndael a(GetParam()), b(GetParam());
  // A null chain must act like a block of zeros.
  a.Setup(key.data(), nullptr, 16, 16);
  b.Setup(key.data(), zeros.data(), 16, 16);
  EXPECT_EQ(Encrypt(a, data, CRijndael::CBC), Encrypt(b, data, CRijndael::CBC));
}

INSTANTIATE_TEST_SUITE_P(Paths, RijndaelPathTest, ::testing::ValuesIn(kPaths),
                         [](const auto& param_info) { return PathName(param_info.param); });

}  // namespace
}  // namespace qvl
