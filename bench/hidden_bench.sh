#!/usr/bin/env bash
# What a saver that nobody can see costs, on llvmpipe: builds (Release) and
# runs bench/hidden_bench on a private 1600 x 900 Xvfb: paced CPU while its
# window is shown, unmapped and covered whole, and the time from the window
# being viewable again to the next frame.
# Usage: bench/hidden_bench.sh [SECONDS [ROUNDS]]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
. "$root/bench/bench_common.sh"
bench_build hidden_bench
start_xvfb 1600x900
build/bench/bench/hidden_bench build/bench/host/velstrade "${1:-5}" "${2:-5}"
