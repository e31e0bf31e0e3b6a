// The constant-time check of the cipher, run under valgrind's memcheck.
//
// Memcheck tracks, bit by bit, which values derive from memory it deems
// undefined, and reports a conditional jump or a memory address that
// depends on such a value. Marking the key and the data undefined before
// the cipher sees them therefore turns every branch and every table index
// that follows a secret into a report: a run without reports has no
// secret-dependent branch or address on the paths it took. The outputs are
// marked defined again before they are checked or printed.
//
//   ctime_check instructions   the AES instructions; no report expected.
//                              Exit status 77 when the processor has none.
//   ctime_check tables         the table code; memcheck must report the
//                              secret-dependent lookups (the check's check).
//
// Each run covers 16-, 24- and 32-byte keys, ECB, CBC and CFB in both
// directions on nine blocks (eight in flight and one alone), the single
// block operations, and the key expansion itself, and confirms that the
// results are right.
#include <valgrind/memcheck.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "crypto/rijndael.h"

namespace {

using qvl::CRijndael;
using Bytes = std::vector<uint8_t>;

constexpr int kExitSkipped = 77;
constexpr size_t kData = 9 * 16;

void Secret(Bytes& bytes) {
  VALGRIND_MAKE_MEM_UNDEFINED(bytes.data(), bytes.size());
}

void Public(Bytes& bytes) {
  VALGRIND_MAKE_MEM_DEFINED(bytes.data(), bytes.size());
}

Bytes Pattern(size_t n, unsigned seed) {
  Bytes bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(seed * 131 + i * 29 + (i >> 3));
  return bytes;
}

struct Run {
  CRijndael::Path path;
  bool expect_instructions;
  int failures = 0;

  void Fail(const std::string& what) {
    std::printf("ctime_check: FAILED: %s\n", what.c_str());
    ++failures;
  }

  // A cipher keyed with a secret key, on the path under check.
  void Key(CRijndael& cipher, const Bytes& key, const Bytes& chain) {
    Bytes secret_key = key;
    Secret(secret_key);
    cipher.Setup(secret_key.data(), chain.data(), static_cast<int>(key.size()), 16);
    if (cipher.UsesAesInstructions() != expect_instructions) Fail("the cipher took the other path");
  }

  // FIPS-197 Appendix C.1 through the single block operations.
  void PublishedVector() {
    const Bytes key = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                       0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f};
    const Bytes plain = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                         0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
    const Bytes expected = {0x69, 0xc4, 0xe0, 0xd8, 0x6a, 0x7b, 0x04, 0x30,
                            0xd8, 0xcd, 0xb7, 0x80, 0x70, 0xb4, 0xc5, 0x5a};
    CRijndael cipher(path);
    Key(cipher, key, Bytes(16, 0));
    Bytes in = plain, out(16), back(16);
    Secret(in);
    cipher.CipherBlock(in.data(), out.data());
    cipher.InvCipherBlock(out.data(), back.data());
    Public(out);
    Public(back);
    if (out != expected) Fail("the AES-128 example vector");
    if (back != plain) Fail("the AES-128 example vector deciphered");
  }

  // Secret data through one mode each way, with two objects keyed alike.
  void Mode(size_t key_length, CRijndael::ChainMode mode) {
    const Bytes key = Pattern(key_length, static_cast<unsigned>(key_length + mode));
    const Bytes chain = Pattern(16, 7);
    const Bytes plain = Pattern(kData, 11);
    CRijndael encryptor(path), decryptor(path);
    Key(encryptor, key, chain);
    Key(decryptor, key, chain);
    Bytes in = plain, cipher_text(kData), back(kData);
    Secret(in);
    encryptor.EncryptBuffer(in.data(), cipher_text.data(), kData, mode);
    decryptor.DecryptBuffer(cipher_text.data(), back.data(), kData, mode);
    Public(cipher_text);
    Public(back);
    const std::string name = "key " + std::to_string(key_length) + " mode " + std::to_string(mode);
    if (back != plain) Fail(name + ": deciphering does not give the data back");
    if (std::memcmp(cipher_text.data(), plain.data(), 16) == 0) Fail(name + ": nothing enciphered");
  }
};

}  // namespace

int main(int argc, char** argv) {
  const std::string which = argc == 2 ? argv[1] : "";
  if (which != "instructions" && which != "tables") {
    std::fprintf(stderr, "usage: ctime_check instructions|tables\n");
    return 2;
  }
  const bool instructions = which == "instructions";
  if (instructions && !CRijndael::ProcessorHasAesInstructions()) {
    std::printf(
        "ctime_check: this processor has no AES instructions; the cipher runs its table "
        "code here, and the instruction path cannot be checked\n");
    return kExitSkipped;
  }
  if (RUNNING_ON_VALGRIND == 0) {
    std::printf("ctime_check: not under valgrind; the results are checked, the timing is not\n");
  }
  Run run{instructions ? CRijndael::Path::kBest : CRijndael::Path::kTableCode, instructions};
  run.PublishedVector();
  for (size_t key_length : {16, 24, 32}) {
    for (auto mode : {CRijndael::ECB, CRijndael::CBC, CRijndael::CFB}) run.Mode(key_length, mode);
  }
  std::printf("ctime_check: %s: %s\n", which.c_str(),
              run.failures == 0 ? "results right" : "results WRONG");
  return run.failures == 0 ? 0 : 1;
}
