#!/usr/bin/env bash
# Runs the cipher benchmark twice: as the machine is, then with OpenSSL's
# hardware AES (and carry-less multiply) switched off, and prints both
# ratios of CRijndael to OpenSSL throughput. Each ratio is the median over
# alternating rounds of the two ciphers (crypto_bench explains which rounds
# count); its quartiles are in the output above the summary.
#   bench/crypto/run.sh [build-dir]     (default build/default)
set -euo pipefail
cd "$(dirname "$0")/../.."
bench="${1:-build/default}/bench/crypto/crypto_bench"
[ -x "$bench" ] || { echo "build first: cmake --build --preset default ($bench missing)" >&2; exit 1; }

ratio() { grep '^ratio' | sed 's/.*: //'; }

with_hw=$("$bench" | tee /dev/stderr | ratio)
without_hw=$(OPENSSL_ia32cap="~0x200000200000000" "$bench" | tee /dev/stderr | ratio)

echo "ratio CRijndael/OpenSSL throughput, OpenSSL with hardware AES:    $with_hw"
echo "ratio CRijndael/OpenSSL throughput, OpenSSL without hardware AES: $without_hw"
