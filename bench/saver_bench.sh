#!/usr/bin/env bash
# The saver against its floor on llvmpipe: builds the `bench` preset (Release)
# and runs bench/saver_bench on a private 3840 x 2160 Xvfb: first frame from
# exec with a cold and a warm shader cache, and paced frames per second, CPU,
# the X server's CPU and the two together, at four sizes, for the saver's
# default (damage redraw presented box by box), -db and --full-redraw,
# beside a program that issues the same geometry with no host, one that only
# clears and one that draws and presents two 60 x 60 boxes a frame (the
# floor for this picture), and for comparison those boxes scaled with the
# picture, with and without the ellipse car drawn in one; ratios with ranges
# and the verdict against the goals. Not run in CI.
# Usage: bench/saver_bench.sh [--rounds N] [--seconds S]
#   default: 3 rounds of 4 s paced runs, about eight minutes; --rounds 7 --seconds 6
#   for figures to quote.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
. "$root/bench/bench_common.sh"
bench_build saver_bench bare_glx glx_probe
start_xvfb 3840x2160
export VELSTRADE_PROBE_XPID=$XVFB_PID
build/bench/bench/saver_bench build/bench/host/velstrade build/bench/bench/bare_glx \
    "$root/build/bench/bench/glx_probe.so" "$@"
