// The card session's cipher against OpenSSL's AES-128-ECB on 1 KiB buffers;
// prints three ratios of throughputs, each measured side by side:
//   1. CRijndael on the AES instructions / OpenSSL as it runs here (on the
//      instructions too);
//   2. CRijndael held to its table code / OpenSSL without the instructions
//      (its own table-free software AES);
//   3. CRijndael on the instructions / CRijndael on its table code.
// OpenSSL reads its processor mask (OPENSSL_ia32cap) once, as the library
// loads, so the second pair runs in a child process of this program started
// with the mask that switches the AES instructions off.
//
// Google Benchmark reports each cipher's absolute throughput. The ratios
// come from short alternating rounds instead: in each round both sides run
// a fixed number of buffers, one after the other, and the order flips from
// round to round, so that a change of machine load falls on both sides of a
// round alike. A figure is the median of the per-round ratios over the
// undisturbed rounds (see UndisturbedRatios); their quartiles show its
// spread.
//   crypto_bench [--min_seconds=SECONDS] [--round_us=MICROSECONDS_PER_SIDE]
//                [benchmark flags]
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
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

// OpenSSL's mask that hides the AES instructions (and the carry-less
// multiply that goes with them) from it.
constexpr char kOpenSslMaskVariable[] = "OPENSSL_ia32cap";
constexpr char kOpenSslWithoutAes[] = "~0x200000200000000";
// The child's flag: measure pair 2 only.
constexpr char kTablePairFlag[] = "--table_pair";

template <qvl::CRijndael::Path kPath>
class Ours {
 public:
  Ours() : cipher_(kPath) {
    const std::array<uint8_t, 16> chain{};
    cipher_.Setup(kKey.data(), chain.data(), 16, 16);
  }
  static constexpr const char* kName =
      kPath == qvl::CRijndael::Path::kBest ? "CRijndael" : "CRijndael (table code)";
  void Encrypt(const Buffer& in, Buffer& out) {
    cipher_.EncryptBuffer(in.data(), out.data(), in.size(), qvl::CRijndael::ECB);
  }

 private:
  qvl::CRijndael cipher_;
};

using OursBest = Ours<qvl::CRijndael::Path::kBest>;
using OursTables = Ours<qvl::CRijndael::Path::kTableCode>;

class Reference {
 public:
  static constexpr const char* kName = "OpenSSL";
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
  bool table_pair = false;  // this is the child that measures pair 2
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
    } else if (std::strcmp(arg, kTablePairFlag) == 0) {
      options.table_pair = true;
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  return options.min_seconds > 0 && options.round_seconds > 0;
}

void PrintSpread(const std::string& what, const Spread& s, double scale = 1) {
  std::printf("%-48s median %9.5g  quartiles %9.5g .. %9.5g\n", what.c_str(), s.median * scale,
              s.q1 * scale, s.q3 * scale);
}

// Throughputs of one round, in bytes per second: the pair's first cipher
// (the one in the ratio's numerator) and its second.
struct Round {
  double first_rate, second_rate;
  double Ratio() const { return first_rate / second_rate; }
};

// A neighbour on the host can slow the two ciphers for seconds at a time,
// and by different amounts (the table-driven cipher suffers more), so
// the ratio of a busy spell is not that of a quiet one. Only rounds in which
// both sides ran near their top speed of the run count for the figure.
constexpr double kTopQuantile = 0.99;
constexpr double kUndisturbed = 0.90;  // of the top speed, on both sides
constexpr size_t kMinUndisturbed = 300;

std::vector<double> UndisturbedRatios(const std::vector<Round>& rounds, double& first_top,
                                      double& second_top) {
  std::vector<double> first, second;
  for (const Round& r : rounds) {
    first.push_back(r.first_rate);
    second.push_back(r.second_rate);
  }
  std::sort(first.begin(), first.end());
  std::sort(second.begin(), second.end());
  first_top = Quantile(first, kTopQuantile);
  second_top = Quantile(second, kTopQuantile);
  std::vector<double> ratios;
  for (const Round& r : rounds) {
    if (r.first_rate >= kUndisturbed * first_top && r.second_rate >= kUndisturbed * second_top) {
      ratios.push_back(r.Ratio());
    }
  }
  return ratios;
}

// Alternating rounds of First and Second; prints the spread and the line
// "ratio <label>: <figure>", and returns the figure.
template <typename First, typename Second>
double AlternatingRounds(const RoundOptions& options, const std::string& label) {
  First first;
  Second second;
  const Buffer in = Input();
  Buffer out{};

  // Warm caches and clock speed for both before the buffer counts are set.
  const auto warm_until = Clock::now() + std::chrono::milliseconds(200);
  while (Clock::now() < warm_until) {
    TimeBuffers(first, in, out, 16);
    TimeBuffers(second, in, out, 16);
  }
  const int64_t first_buffers = BuffersFor(first, in, out, options.round_seconds);
  const int64_t second_buffers = BuffersFor(second, in, out, options.round_seconds);

  auto run_round = [&](bool first_first) {
    double first_seconds = 0;
    double second_seconds = 0;
    if (first_first) {
      first_seconds = TimeBuffers(first, in, out, first_buffers);
      second_seconds = TimeBuffers(second, in, out, second_buffers);
    } else {
      second_seconds = TimeBuffers(second, in, out, second_buffers);
      first_seconds = TimeBuffers(first, in, out, first_buffers);
    }
    return Round{static_cast<double>(first_buffers * kBufferSize) / first_seconds,
                 static_cast<double>(second_buffers * kBufferSize) / second_seconds};
  };

  // Rounds come in pairs, one side first and then the other, so that
  // neither always follows the other. A busy spell is waited out, up to a
  // limit, until enough undisturbed rounds are in.
  std::vector<Round> rounds;
  std::vector<double> undisturbed;
  double first_top = 0;
  double second_top = 0;
  const auto start = Clock::now();
  auto until = start + std::chrono::duration<double>(options.min_seconds);
  const auto give_up = start + std::chrono::duration<double>(options.max_seconds);
  for (;;) {
    while (Clock::now() < until) {
      rounds.push_back(run_round(true));
      rounds.push_back(run_round(false));
    }
    undisturbed = UndisturbedRatios(rounds, first_top, second_top);
    if (undisturbed.size() >= kMinUndisturbed || until >= give_up) break;
    until = std::min(give_up, until + std::chrono::seconds(1));
  }

  std::vector<double> first_rates, second_rates, ratios;
  for (const Round& r : rounds) {
    first_rates.push_back(r.first_rate);
    second_rates.push_back(r.second_rate);
    ratios.push_back(r.Ratio());
  }
  const std::string first_name = First::kName;
  const std::string second_name = Second::kName;
  std::printf("\n%s\n%zu alternating rounds of %lld %s and %lld %s buffers of %zu bytes\n",
              label.c_str(), rounds.size(), static_cast<long long>(first_buffers),
              first_name.c_str(), static_cast<long long>(second_buffers), second_name.c_str(),
              kBufferSize);
  PrintSpread(first_name + " MB/s, all rounds:", SpreadOf(first_rates), 1e-6);
  PrintSpread(second_name + " MB/s, all rounds:", SpreadOf(second_rates), 1e-6);
  PrintSpread("per-round ratio, all rounds:", SpreadOf(ratios));
  std::printf("top speeds (%gth percentile of rounds): %s %.5g MB/s, %s %.5g MB/s\n",
              kTopQuantile * 100, first_name.c_str(), first_top * 1e-6, second_name.c_str(),
              second_top * 1e-6);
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
  std::printf("ratio %s: %#.4g\n", label.c_str(), ratio.median);
  std::fflush(stdout);
  return ratio.median;
}

constexpr char kPairInstructions[] = "CRijndael/OpenSSL, both on the AES instructions";
constexpr char kPairTables[] = "CRijndael table code/OpenSSL without the AES instructions";
constexpr char kPairOwn[] = "CRijndael AES instructions/CRijndael table code";

// Pair 2 in a child of this program that OpenSSL meets with the AES
// instructions masked. The child's output passes through; its figure is
// read from its "ratio" line. Returns 0 when the child failed.
double TablePairInChild(const RoundOptions& options) {
  char self[4096];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return 0;
  self[length] = '\0';
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return 0;
  const std::string min_seconds = "--min_seconds=" + std::to_string(options.min_seconds);
  const std::string round_us = "--round_us=" + std::to_string(options.round_seconds * 1e6);
  const pid_t child = fork();
  if (child == 0) {
    dup2(pipe_ends[1], STDOUT_FILENO);
    close(pipe_ends[0]);
    close(pipe_ends[1]);
    setenv(kOpenSslMaskVariable, kOpenSslWithoutAes, 1);
    execl(self, self, kTablePairFlag, min_seconds.c_str(), round_us.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipe_ends[1]);
  if (child < 0) {
    close(pipe_ends[0]);
    return 0;
  }
  std::string output;
  char chunk[4096];
  for (ssize_t got; (got = read(pipe_ends[0], chunk, sizeof chunk)) > 0;) {
    output.append(chunk, static_cast<size_t>(got));
  }
  close(pipe_ends[0]);
  int status = 0;
  waitpid(child, &status, 0);
  std::fputs(output.c_str(), stdout);
  const std::string marker = std::string("ratio ") + kPairTables + ": ";
  const size_t at = output.find(marker);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || at == std::string::npos) return 0;
  return std::atof(output.c_str() + at + marker.size());
}

}  // namespace

BENCHMARK(BM_Cipher<OursBest>)
    ->Name("CRijndael_ECB_1KiB")
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_Cipher<OursTables>)
    ->Name("CRijndael_TableCode_ECB_1KiB")
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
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
  if (options.table_pair) {
    AlternatingRounds<OursTables, Reference>(options, kPairTables);
    return 0;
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

  if (!qvl::CRijndael::ProcessorHasAesInstructions()) {
    std::printf(
        "\nthis processor has no AES instructions: CRijndael runs its table code in "
        "every pair\n");
  }
  const double instructions = AlternatingRounds<OursBest, Reference>(options, kPairInstructions);
  const double tables = TablePairInChild(options);
  const double own = AlternatingRounds<OursBest, OursTables>(options, kPairOwn);

  std::printf("\nsummary, AES-128-ECB on %zu-byte buffers (throughput ratios):\n", kBufferSize);
  std::printf("  %-60s %#.4g\n", kPairInstructions, instructions);
  if (tables > 0) {
    std::printf("  %-60s %#.4g\n", kPairTables, tables);
  } else {
    std::printf("  %-60s (the child measuring it failed)\n", kPairTables);
  }
  std::printf("  %-60s %#.4g\n", kPairOwn, own);
  return tables > 0 ? 0 : 1;
}
