// The card session's cipher against OpenSSL's AES-128-ECB on 1 KiB buffers,
// in one process; prints the ratio of their throughputs.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "crypto/rijndael.h"

namespace {

constexpr size_t kBufferSize = 1024;
constexpr std::array<uint8_t, 16> kKey = {0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6,
                                          0xab, 0xf7, 0x15, 0x88, 0x09, 0xcf, 0x4f, 0x3c};
constexpr const char* kOurs = "CRijndael_ECB_1KiB";
constexpr const char* kReference = "OpenSSL_EVP_AES128_ECB_1KiB";

std::array<uint8_t, kBufferSize> Input() {
  std::array<uint8_t, kBufferSize> in{};
  for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<uint8_t>(i * 7 + 3);
  return in;
}

void BM_CRijndael(benchmark::State& state) {
  qvl::CRijndael cipher;
  const std::array<uint8_t, 16> chain{};
  cipher.Setup(kKey.data(), chain.data(), 16, 16);
  const auto in = Input();
  std::array<uint8_t, kBufferSize> out{};
  for (auto _ : state) {
    cipher.EncryptBuffer(in.data(), out.data(), in.size(), qvl::CRijndael::ECB);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBufferSize);
}

void BM_OpenSsl(benchmark::State& state) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(ctx, EVP_aes_128_ecb(), nullptr, kKey.data(), nullptr);
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  const auto in = Input();
  std::array<uint8_t, kBufferSize> out{};
  for (auto _ : state) {
    int written = 0;
    EVP_EncryptUpdate(ctx, out.data(), &written, in.data(), static_cast<int>(in.size()));
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBufferSize);
  EVP_CIPHER_CTX_free(ctx);
}

// Console output as usual, and the median throughput of each benchmark
// kept for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Colours only on a terminal, so that scripts can read the output.
  RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) != 0 ? OO_Defaults : OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
      const auto rate = run.counters.find("bytes_per_second");
      if ((median || single) && rate != run.counters.end()) {
        throughput[run.run_name.function_name] = rate->second.value;
      }
    }
  }
  std::map<std::string, double> throughput;
};

}  // namespace

BENCHMARK(BM_CRijndael)->Name(kOurs)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_OpenSsl)->Name(kReference)->Repetitions(5)->ReportAggregatesOnly(true);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const auto ours = reporter.throughput.find(kOurs);
  const auto reference = reporter.throughput.find(kReference);
  if (ours == reporter.throughput.end() || reference == reporter.throughput.end() ||
      reference->second <= 0) {
    std::fprintf(stderr, "both benchmarks must run to compute the ratio\n");
    return 1;
  }
  std::printf("ratio CRijndael/OpenSSL throughput: %.3f\n", ours->second / reference->second);
  return 0;
}
