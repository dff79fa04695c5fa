#!/usr/bin/env bash
# Paced CPU and frame rate of the saver on llvmpipe, damage redraw beside
# --full-redraw, with one rasteriser thread (LP_NUM_THREADS=0) and with
# Mesa's default, at the sizes the thread rule speaks of. Each run draws
# FRAMES frames paced at 60 Hz on a private Xvfb; CPU is the saver's own
# (/proc/PID/stat) from 1.5 s after its start, past its 30th frame, to its
# end; the rate is its frames over the time from its first frame to its end.
# Runs go in turns, ROUNDS of them; each line is one run.
# Usage: bench/paced_cpu.sh [FRAMES [ROUNDS [SIZES...]]]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
frames=${1:-600}
rounds=${2:-1}
shift 2 2>/dev/null || shift $#
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(320x200 1600x900 2560x1440 3840x2160)
. "$root/bench/bench_common.sh"
bench_build --quiet
saver=$root/build/bench/host/velstrade
start_xvfb 3840x2160
tick=$(getconf CLK_TCK)
out=$(mktemp)
trap 'rm -f "$out"; kill "$XVFB_PID" 2>/dev/null; wait "$XVFB_PID" 2>/dev/null' EXIT

cpuTicks() { awk '{print $14 + $15}' "/proc/$1/stat" 2>/dev/null; }

run() {  # size redraw threads
    local size=$1 redraw=$2 threads=$3 pid start end t0 c0 t1 c1 now c first
    local args=(-geometry "$size" --frames "$frames" --seed 5 --stats)
    [ "$redraw" = whole ] && args+=(--full-redraw)
    start=$(date +%s.%N)
    if [ "$threads" = default ]; then
        env -u LP_NUM_THREADS "$saver" "${args[@]}" >"$out" 2>&1 &
    else
        LP_NUM_THREADS=$threads "$saver" "${args[@]}" >"$out" 2>&1 &
    fi
    pid=$!
    sleep 1.5
    t0=$(date +%s.%N) c0=$(cpuTicks "$pid")
    t1=$t0 c1=$c0
    while kill -0 "$pid" 2>/dev/null; do
        now=$(date +%s.%N) c=$(cpuTicks "$pid") && [ -n "$c" ] && t1=$now c1=$c
        sleep 0.2
    done
    wait "$pid" || true
    end=$(date +%s.%N)
    first=$(grep -a 'first frame after' "$out" | grep -o '[0-9.]* ms' | cut -d' ' -f1)
    awk -v s="$size" -v r="$redraw" -v t="$threads" -v n="$frames" -v a="$start" -v e="$end" -v f="$first" \
        -v t0="$t0" -v c0="$c0" -v t1="$t1" -v c1="$c1" -v hz="$tick" 'BEGIN {
        printf "%-10s %-7s threads %-8s %6.1f fps %6.1f %% of a core\n", s, r, t,
               (n - 1) / (e - a - f / 1000), 100 * (c1 - c0) / hz / (t1 - t0) }'
}

for ((i = 0; i < rounds; ++i)); do
    for size in "${sizes[@]}"; do
        for redraw in damage whole; do
            for threads in 0 default; do run "$size" "$redraw" "$threads"; done
        done
    done
done
