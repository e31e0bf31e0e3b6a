#!/usr/bin/env bash
# The browser host against the plug-in, in a world of its own with the card
# stack: cold start, a cheap member and a card read, as ratios; then the
# host's memory while 10,000 pages come and go.
#   bench/browser/run.sh [build-dir] [rounds]     (default build/default, 31)
set -euo pipefail
cd "$(dirname "$0")/../.."
build="${1:-build/default}"
rounds="${2:-31}"
if [ -z "${QVL_PRIVATE_WORLD:-}" ]; then exec scripts/private-world "$0" "$@"; fi
scripts/card-stack start "$build" >/dev/null
trap 'scripts/card-stack stop >/dev/null 2>&1 || true' EXIT
export QVLATM_SETTINGS="$PWD/etc/settings.ini"
unset DISPLAY
"$build/bench/browser/host_bench" "$build/src/module/quorvel-atm-host" \
  "$build/src/module/npQVLATM.so" "$build/tools/npapi-host/npapi-host" "$rounds"
"$build/bench/browser/host_memory" "$build/src/module/quorvel-atm-host"
