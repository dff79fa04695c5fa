#!/usr/bin/env bash
# Paced CPU and frames of the saver on mains and on battery, in turns: UPower
# on a private bus (python-dbusmock's template, OnBattery false or true),
# which the saver takes for the system bus. Each run is S seconds of a
# private Xvfb's 60 Hz window at each size, from 2 s after its start; CPU is
# the saver's own and the X server's (/proc/PID/stat), frames the saver's
# from --stats over the whole run. Each line is one run, then the medians and
# the battery's ratios to mains.
# Usage: bench/power_bench.sh [SECONDS [ROUNDS [SIZES...]]]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
seconds=${1:-10}
rounds=${2:-3}
shift 2 2>/dev/null || shift $#
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(320x200 1600x900)
. "$root/bench/bench_common.sh"
bench_build --quiet
saver=$root/build/bench/host/velstrade
start_xvfb 1600x900
work=$(mktemp -d)
bus_pid='' mock_pid=''
# After start_xvfb, whose own EXIT trap this takes over: it stops the server
# here too.
cleanup() {
    set +e
    [ -n "$mock_pid" ] && kill "$mock_pid" 2>/dev/null && wait "$mock_pid" 2>/dev/null
    [ -n "$bus_pid" ] && kill "$bus_pid" 2>/dev/null && wait "$bus_pid" 2>/dev/null
    rm -rf "$work"
    stop_xvfb
}
trap cleanup EXIT
dbus-daemon --session --nofork --nopidfile --print-address=1 \
    --address="unix:abstract=/velstrade-bench/$$" >"$work/address" 2>/dev/null &
bus_pid=$!
for _ in $(seq 100); do [ -s "$work/address" ] && break; sleep 0.05; done
export DBUS_SYSTEM_BUS_ADDRESS=$(head -n1 "$work/address")
tick=$(getconf CLK_TCK)
cpu() { awk '{print $14 + $15}' "/proc/$1/stat"; }

run() {  # size power
    local size=$1 power=$2 pid c0 x0 c1 x1 frames
    /usr/bin/python3 -m dbusmock --system --template upower -p "{\"OnBattery\": $([ "$power" = battery ] && echo true || echo false)}" \
        >/dev/null 2>&1 &
    mock_pid=$!
    for _ in $(seq 100); do
        busctl --address="$DBUS_SYSTEM_BUS_ADDRESS" status org.freedesktop.UPower >/dev/null 2>&1 && break
        sleep 0.05
    done
    LP_NUM_THREADS=0 "$saver" -geometry "$size" --seed 5 --stats >"$work/out" 2>&1 &
    pid=$!
    sleep 2
    c0=$(cpu "$pid") x0=$(cpu "$XVFB_PID")
    sleep "$seconds"
    c1=$(cpu "$pid") x1=$(cpu "$XVFB_PID")
    kill -TERM "$pid"
    wait "$pid" || true
    kill "$mock_pid" && wait "$mock_pid" 2>/dev/null || true
    mock_pid=''
    frames=$(sed -n 's/^view 1: \([0-9]*\) frames.*/\1/p' "$work/out")
    awk -v s="$size" -v p="$power" -v c="$((c1 - c0))" -v x="$((x1 - x0))" -v t="$tick" -v n="$seconds" \
        -v f="$frames" -v line="$(grep '^view 1:' "$work/out")" 'BEGIN {
        printf "%-9s %-7s saver %5.2f %%  X %5.2f %%  %5.1f frames/s  (%s)\n", s, p, 100 * c / t / n,
               100 * x / t / n, f / (n + 2), line }' | tee -a "$work/lines"
}

for ((i = 0; i < rounds; ++i)); do
    for size in "${sizes[@]}"; do
        for power in mains battery; do run "$size" "$power"; done
    done
done
echo
awk '{ key = $1 " " $2; cpu[key] = cpu[key] " " ($4 + $7); fps[key] = fps[key] " " $9 }
function median(list,   a, n, i, j, t) {
    n = split(list, a, " ")
    for (i = 1; i <= n; ++i) for (j = i + 1; j <= n; ++j) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
    return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
}
END {
    for (key in cpu) { split(key, k, " "); sizes[k[1]] = 1 }
    for (s in sizes) {
        m = median(cpu[s " mains"]); b = median(cpu[s " battery"])
        fm = median(fps[s " mains"]); fb = median(fps[s " battery"])
        printf "%-9s saver plus X: mains %.2f %%, battery %.2f %% (%.2fx); frames/s: mains %.1f, battery %.1f (%.2fx)\n",
               s, m, b, (m > 0 ? b / m : 0), fm, fb, (fm > 0 ? fb / fm : 0)
    }
}' "$work/lines"
