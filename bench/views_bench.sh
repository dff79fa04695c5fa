#!/usr/bin/env bash
# Paced CPU with two views against one: builds (Release) and runs
# bench/saver_bench --views on a private 3200 x 900 Xvfb that RandR splits
# into two monitors of 1600 x 900, so -root makes a view on each; the one
# view is the saver's own 1600 x 900 window on the same server.
# Usage: bench/views_bench.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
"$root/scripts/install-deps.sh"
cmake --preset bench >/dev/null
cmake --build --preset bench --target velstrade saver_bench >/dev/null
. "$root/scripts/xvfb.sh"
start_xvfb 3200x900
xrandr --setmonitor left 1600/423x900/238+0+0 screen >/dev/null
xrandr --setmonitor right 1600/423x900/238+1600+0 none >/dev/null
build/bench/bench/saver_bench --views build/bench/host/velstrade 2>/dev/null
