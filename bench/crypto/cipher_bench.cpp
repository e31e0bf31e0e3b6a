// The card session's cipher against OpenSSL's AES-128-ECB on 1 KiB buffers,
// in one process; prints the ratio of their throughputs.
//
// Google Benchmark reports each side's absolute throughput. The ratio comes
// from short alternating rounds instead: in each round both sides run a
// fixed number of buffers, one after the other, and the order flips from
// round to round, so that a change of machine load falls on both sides of a
// round alike. The figure is the median of the per-round ratios over the
// undisturbed rounds (see UndisturbedRatios); their quartiles show its
// spread.
//   crypto_bench [--min_seconds=SECONDS] [--round_us=MICROSECONDS_PER_SIDE]
//                [benchmark flags]
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "crypto/rijndael.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kBufferSize = 1024;
constexpr std::array<uint8_t, 16> kKey = {0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6,
                                          0xab, 0xf7, 0x15, 0x88, 0x09, 0xcf, 0x4f, 0x3c};

using Buffer = std::array<uint8_t, kBufferSize>;

Buffer Input() {
  Buffer in{};
  for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<uint8_t>(i * 7 + 3);
  return in;
}

class Ours {
 public:
  Ours() {
    const std::array<uint8_t, 16> chain{};
    cipher_.Setup(kKey.data(), chain.data(), 16, 16);
  }
  void Encrypt(const Buffer& in, Buffer& out) {
    cipher_.EncryptBuffer(in.data(), out.data(), in.size(), qvl::CRijndael::ECB);
  }

 private:
  qvl::CRijndael cipher_;
};

class Reference {
 public:
  Reference() : ctx_(EVP_CIPHER_CTX_new()) {
    EVP_EncryptInit_ex(ctx_, EVP_aes_128_ecb(), nullptr, kKey.data(), nullptr);
    EVP_CIPHER_CTX_set_padding(ctx_, 0);
  }
  ~Reference() { EVP_CIPHER_CTX_free(ctx_); }
  Reference(const Reference&) = delete;
  Reference& operator=(const Reference&) = delete;
  void Encrypt(const Buffer& in, Buffer& out) {
    int written = 0;
    EVP_EncryptUpdate(ctx_, out.data(), &written, in.data(), static_cast<int>(in.size()));
  }

 private:
  EVP_CIPHER_CTX* ctx_;
};

template <typename Cipher>
void BM_Cipher(benchmark::State& state) {
  Cipher cipher;
  const Buffer in = Input();
  Buffer out{};
  for (auto _ : state) {
    cipher.Encrypt(in, out);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBufferSize);
}

// Seconds for `buffers` encryptions of the same buffer.
template <typename Cipher>
double TimeBuffers(Cipher& cipher, const Buffer& in, Buffer& out, int64_t buffers) {
  const auto start = Clock::now();
  for (int64_t i = 0; i < buffers; ++i) {
    cipher.Encrypt(in, out);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// How many buffers fill `budget` seconds: the fastest of a few trials, so
// that a trial slowed by an interruption does not make rounds too short.
template <typename Cipher>
int64_t BuffersFor(Cipher& cipher, const Buffer& in, Buffer& out, double budget) {
  constexpr int64_t kTrial = 64;
  double best = 0;
  for (int i = 0; i < 9; ++i) {
    const double seconds = TimeBuffers(cipher, in, out, kTrial);
    if (i == 0 || seconds < best) best = seconds;
  }
  return std::max<int64_t>(1, static_cast<int64_t>(budget / (best / kTrial)));
}

// Linear interpolation between the neighbouring ranks of a sorted list.
double Quantile(const std::vector<double>& sorted, double q) {
  const double position = q * static_cast<double>(sorted.size() - 1);
  const auto below = static_cast<size_t>(position);
  if (below + 1 >= sorted.size()) return sorted.back();
  const double fraction = position - static_cast<double>(below);
  return sorted[below] + fraction * (sorted[below + 1] - sorted[below]);
}

struct Spread {
  double q1, median, q3;
};

Spread SpreadOf(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return {Quantile(values, 0.25), Quantile(values, 0.5), Quantile(values, 0.75)};
}

struct RoundOptions {
  // Long enough to outlast most busy spells of the host, so that some
  // undisturbed rounds are in; longer while too few are.
  double min_seconds = 3;
  double max_seconds = 12;
  double round_seconds = 250e-6;  // per side
};

// Takes --min_seconds= and --round_us= out of argv before Google Benchmark
// sees it.
bool TakeRoundOptions(int& argc, char** argv, RoundOptions& options) {
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (std::strncmp(arg, "--min_seconds=", 14) == 0) {
      options.min_seconds = std::atof(arg + 14);
      options.max_seconds = std::max(options.max_seconds, options.min_seconds);
    } else if (std::strncmp(arg, "--round_us=", 11) == 0) {
      options.round_seconds = std::atof(arg + 11) * 1e-6;
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  return options.min_seconds > 0 && options.round_seconds > 0;
}

void PrintSpread(const char* what, const Spread& s, double scale = 1) {
  std::printf("%-32s median %9.5g  quartiles %9.5g .. %9.5g\n", what, s.median * scale,
              s.q1 * scale, s.q3 * scale);
}

struct Round {
  double ours_rate, reference_rate;  // bytes per second
  double Ratio() const { return ours_rate / reference_rate; }
};

// A neighbour on the host can slow the two ciphers for seconds at a time,
// and by different amounts (the table-driven cipher suffers more), so
// the ratio of a busy spell is not that of a quiet one. Only rounds in which
// both sides ran near their top speed of the run count for the figure.
constexpr double kTopQuantile = 0.99;
constexpr double kUndisturbed = 0.90;  // of the top speed, on both sides
constexpr size_t kMinUndisturbed = 300;

std::vector<double> UndisturbedRatios(const std::vector<Round>& rounds, double& ours_top,
                                      double& reference_top) {
  std::vector<double> ours, reference;
  for (const Round& r : rounds) {
    ours.push_back(r.ours_rate);
    reference.push_back(r.reference_rate);
  }
  std::sort(ours.begin(), ours.end());
  std::sort(reference.begin(), reference.end());
  ours_top = Quantile(ours, kTopQuantile);
  reference_top = Quantile(reference, kTopQuantile);
  std::vector<double> ratios;
  for (const Round& r : rounds) {
    if (r.ours_rate >= kUndisturbed * ours_top &&
        r.reference_rate >= kUndisturbed * reference_top) {
      ratios.push_back(r.Ratio());
    }
  }
  return ratios;
}

int AlternatingRounds(const RoundOptions& options) {
  Ours ours;
  Reference reference;
  const Buffer in = Input();
  Buffer out{};

  // Warm caches and clock speed for both before the buffer counts are set.
  const auto warm_until = Clock::now() + std::chrono::milliseconds(200);
  while (Clock::now() < warm_until) {
    TimeBuffers(ours, in, out, 16);
    TimeBuffers(reference, in, out, 16);
  }
  const int64_t ours_buffers = BuffersFor(ours, in, out, options.round_seconds);
  const int64_t reference_buffers = BuffersFor(reference, in, out, options.round_seconds);

  auto run_round = [&](bool ours_first) {
    double ours_seconds = 0;
    double reference_seconds = 0;
    if (ours_first) {
      ours_seconds = TimeBuffers(ours, in, out, ours_buffers);
      reference_seconds = TimeBuffers(reference, in, out, reference_buffers);
    } else {
      reference_seconds = TimeBuffers(reference, in, out, reference_buffers);
      ours_seconds = TimeBuffers(ours, in, out, ours_buffers);
    }
    return Round{static_cast<double>(ours_buffers * kBufferSize) / ours_seconds,
                 static_cast<double>(reference_buffers * kBufferSize) / reference_seconds};
  };

  // Rounds come in pairs, ours first and then the reference first, so that
  // neither always follows the other. A busy spell is waited out, up to a
  // limit, until enough undisturbed rounds are in.
  std::vector<Round> rounds;
  std::vector<double> undisturbed;
  double ours_top = 0;
  double reference_top = 0;
  const auto start = Clock::now();
  auto until = start + std::chrono::duration<double>(options.min_seconds);
  const auto give_up = start + std::chrono::duration<double>(options.max_seconds);
  for (;;) {
    while (Clock::now() < until) {
      rounds.push_back(run_round(true));
      rounds.push_back(run_round(false));
    }
    undisturbed = UndisturbedRatios(rounds, ours_top, reference_top);
    if (undisturbed.size() >= kMinUndisturbed || until >= give_up) break;
    until = std::min(give_up, until + std::chrono::seconds(1));
  }

  std::vector<double> ours_rates, reference_rates, ratios;
  for (const Round& r : rounds) {
    ours_rates.push_back(r.ours_rate);
    reference_rates.push_back(r.reference_rate);
    ratios.push_back(r.Ratio());
  }
  const Spread all = SpreadOf(ratios);
  std::printf("\n%zu alternating rounds of %lld CRijndael and %lld OpenSSL buffers of %zu bytes\n",
              rounds.size(), static_cast<long long>(ours_buffers),
              static_cast<long long>(reference_buffers), kBufferSize);
  PrintSpread("CRijndael MB/s, all rounds:", SpreadOf(ours_rates), 1e-6);
  PrintSpread("OpenSSL MB/s, all rounds:", SpreadOf(reference_rates), 1e-6);
  PrintSpread("per-round ratio, all rounds:", all);
  std::printf("top speeds (%gth percentile of rounds): CRijndael %.5g MB/s, OpenSSL %.5g MB/s\n",
              kTopQuantile * 100, ours_top * 1e-6, reference_top * 1e-6);
  std::printf("undisturbed rounds (both sides at %g%% of top or more): %zu of %zu\n",
              kUndisturbed * 100, undisturbed.size(), rounds.size());
  if (undisturbed.size() < kMinUndisturbed) {
    std::printf("few undisturbed rounds: the machine stayed busy, the figure is less sure\n");
  }
  if (undisturbed.empty()) undisturbed = ratios;
  const Spread ratio = SpreadOf(undisturbed);
  PrintSpread("per-round ratio, undisturbed:", ratio);
  std::printf("interquartile range of the undisturbed ratios: %.1f%% of the median\n",
              (ratio.q3 - ratio.q1) / ratio.median * 100);
  std::printf("ratio CRijndael/OpenSSL throughput: %#.4g\n", ratio.median);
  return 0;
}

}  // namespace

BENCHMARK(BM_Cipher<Ours>)->Name("CRijndael_ECB_1KiB")->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_Cipher<Reference>)
    ->Name("OpenSSL_EVP_AES128_ECB_1KiB")
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

int main(int argc, char** argv) {
  RoundOptions options;
  if (!TakeRoundOptions(argc, argv, options)) {
    std::fprintf(stderr, "--min_seconds and --round_us must be positive\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Colours only on a terminal, so that scripts can read the output.
  benchmark::ConsoleReporter reporter(isatty(STDOUT_FILENO) != 0
                                          ? benchmark::ConsoleReporter::OO_Defaults
                                          : benchmark::ConsoleReporter::OO_Tabular);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::fflush(stdout);
  return AlternatingRounds(options);
}
