#!/usr/bin/env bash
# The saver's frame rate under floods of sent events, on llvmpipe: builds
# (Release) and runs bench/flood_bench on a private Xvfb: a run with no
# flood, then one per kind of event, each SECONDS long (default 5).
# Usage: bench/flood_bench.sh [SECONDS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
. "$root/bench/bench_common.sh"
bench_build flood_bench
start_xvfb 640x360
build/bench/bench/flood_bench build/bench/host/velstrade "${1:-5}"
