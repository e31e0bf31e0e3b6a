#!/usr/bin/env bash
# Runs the cipher benchmark: one run prints three throughput ratios,
# CRijndael/OpenSSL with the AES instructions, CRijndael's table code/OpenSSL
# without them (measured in a child with OpenSSL's AES instructions masked),
# and CRijndael's instruction path/its table code. Each ratio is the median
# over alternating rounds of the two ciphers (crypto_bench explains which
# rounds count); its quartiles are in the output above the summary.
#   bench/crypto/run.sh [build-dir] [crypto_bench flags]    (default build/default)
set -euo pipefail
cd "$(dirname "$0")/../.."
bench="${1:-build/default}/bench/crypto/crypto_bench"
[ -x "$bench" ] || { echo "build first: cmake --build --preset default ($bench missing)" >&2; exit 1; }
exec "$bench" "${@:2}"
