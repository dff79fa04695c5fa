#!/usr/bin/env bash
# The saver's figures on llvmpipe: builds (Release) and runs bench/saver_bench
# on a private 1600 x 900 Xvfb: unpaced frames per second and CPU ms per frame
# beside a bare clear-and-flush GL program in the same window size, time to
# first frame beside the bare program's, resident memory, and CPU use when
# paced at 60 Hz with the saver's own llvmpipe thread choice and with Mesa's
# default.
# Usage: bench/saver_bench.sh [FRAMES [STARTS]]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
"$root/scripts/install-deps.sh"
cmake --preset bench >/dev/null
cmake --build --preset bench --target velstrade saver_bench >/dev/null
. "$root/scripts/xvfb.sh"
start_xvfb 1600x900
build/bench/bench/saver_bench build/bench/host/velstrade "${1:-600}" "${2:-7}" 2>/dev/null
