#!/usr/bin/env bash
# Paced CPU with two views against one: builds (Release) and runs
# bench/views_bench on a private Xvfb that RandR splits into two
# monitors side by side, so -root makes a view on each; the one view is the
# saver's own window of a monitor's size on the same server. Twice: monitors
# of 1600 x 900, where llvmpipe on a loaded machine may not keep up with
# 60 Hz, and of 640 x 360, where it does.
# Usage: bench/views_bench.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
. "$root/bench/bench_common.sh"
bench_build views_bench
for size in 1600x900 640x360; do
    (
        w=${size%x*} h=${size#*x}
        start_xvfb "$((2 * w))x$h"
        xrandr --setmonitor left "$w/423x$h/238+0+0" screen >/dev/null
        xrandr --setmonitor right "$w/423x$h/238+$w+0" none >/dev/null
        build/bench/bench/views_bench build/bench/host/velstrade "$size" 2>/dev/null
    )
    echo
done
