#!/usr/bin/env bash
# The saver natively on Wayland against its goals, on llvmpipe under a
# headless sway (the software renderer) with two 1600 x 900 outputs: frames
# per second on each output, paced CPU of the saver plus the compositor with
# damage redraw against --full-redraw, the saver's CPU while a fullscreen
# window covers every output, the first frame against the X11 form's own
# window on the same desktop (Xwayland), and the pixels against the X11
# form's own window on Xvfb. Each paced run lasts
# SECONDS (default 10); CPU is counted from 2 s after the start to the end,
# from /proc. Prints each figure, then each goal met or not.
# As root (which sway refuses) it runs as the user velstrade-e2e that
# scripts/test.sh creates.
# With --kwin: on a virtual KWin of one 1024 x 576 output instead (a copy
# of kwin_wayland, whose file capability an unprivileged user may not run),
# with its OpenGL compositing (llvmpipe) and with its QPainter one
# (KWIN_COMPOSE=Q), at scales 1 and 2: KWin's CPU idle and while the saver
# draws (damage redraw, and --full-redraw at scale 1), the saver's, and the
# frames per second against the refresh --stats gives.
# Usage: bench/wayland_bench.sh [--kwin] [SECONDS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
mode=sway
[ "${1:-}" = --kwin ] && { mode=kwin; shift; }
seconds=${1:-10}
if [ "$(id -u)" -eq 0 ] && [ -z "${WAYLAND_BENCH_COPY:-}" ]; then
    cd "$root"
    . "$root/bench/bench_common.sh"
    bench_build --quiet
    id velstrade-e2e >/dev/null 2>&1 || { echo "run scripts/test.sh once (it creates velstrade-e2e), or run as a user"; exit 1; }
    copy=$(mktemp -d /tmp/velstrade-bench.XXXXXX)
    trap 'rm -rf "$copy"' EXIT
    mkdir -p "$copy/bench" "$copy/scripts" "$copy/build/bench/host"
    cp bench/wayland_bench.sh "$copy/bench/"
    cp scripts/xvfb.sh "$copy/scripts/"
    cp build/bench/host/velstrade "$copy/build/bench/host/"
    chown -R velstrade-e2e "$copy"
    more=()
    [ $mode = kwin ] && more=(--kwin)
    runuser -u velstrade-e2e -- env WAYLAND_BENCH_COPY=1 PATH="$PATH" TMPDIR=/tmp "$copy/bench/wayland_bench.sh" \
        "${more[@]}" "$seconds"
    exit
fi
cd "$root"
if [ -z "${WAYLAND_BENCH_COPY:-}" ]; then
    . "$root/bench/bench_common.sh"
    bench_build --quiet
fi
saver=$root/build/bench/host/velstrade
work=$(mktemp -d "${TMPDIR:-/tmp}/velstrade-wayland-bench.XXXXXX")
chmod 700 "$work"
tick=$(getconf CLK_TCK)
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

if [ $mode = kwin ]; then
    kwin_pid= bus_pid=
    stop_kwin() {
        if [ -n "$kwin_pid" ]; then kill "$kwin_pid" 2>/dev/null; wait "$kwin_pid" 2>/dev/null || true; fi
        if [ -n "$bus_pid" ]; then kill "$bus_pid" 2>/dev/null; wait "$bus_pid" 2>/dev/null || true; fi
        kwin_pid= bus_pid=
    }
    trap 'stop_kwin; rm -rf "$work"' EXIT
    cp "$(command -v kwin_wayland)" "$work/kwin_wayland"
    mkdir -p "$work/home" "$work/runtime"
    chmod 700 "$work/runtime"
    export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config
    on_kwin=(env -u DISPLAY XDG_RUNTIME_DIR="$work/runtime" WAYLAND_DISPLAY=kwin-bench LIBGL_ALWAYS_SOFTWARE=1)
    # start_kwin COMPOSE SCALE: a fresh KWin on a bus of its own, its
    # compositing OpenGL or QPainter; returns once its socket is there and
    # it has settled.
    start_kwin() {
        local compose=()
        [ "$1" = QPainter ] && compose=(KWIN_COMPOSE=Q)
        rm -rf "${work:?}/runtime"/*
        dbus-daemon --session --nofork --nopidfile --address="unix:path=$work/runtime/bus" >/dev/null 2>&1 &
        bus_pid=$!
        env -u DISPLAY -u WAYLAND_DISPLAY "${compose[@]}" XDG_RUNTIME_DIR="$work/runtime" TMPDIR="$work/runtime" \
            DBUS_SESSION_BUS_ADDRESS="unix:path=$work/runtime/bus" \
            "$work/kwin_wayland" --virtual --width 1024 --height 576 --scale "$2" --socket kwin-bench \
            --no-lockscreen --no-global-shortcuts --no-kactivities >"$work/kwin.log" 2>&1 &
        kwin_pid=$!
        for _ in $(seq 100); do [ -S "$work/runtime/kwin-bench" ] && break; sleep 0.1; done
        sleep 1
    }
    # kwin_run COMPOSE SCALE [SAVER ARGS]: "kwin% saver% fps refresh" over
    # $seconds, CPU counted from 2 s in; with no saver args, KWin idle.
    kwin_run() {
        local compose=$1 scale=$2 pid= k0 k1 p0=0 p1=0
        shift 2
        start_kwin "$compose" "$scale"
        if [ $# -gt 0 ]; then
            "${on_kwin[@]}" "$saver" -root --stats "$@" >"$work/kwin-run.txt" 2>"$work/kwin-run.err" &
            pid=$!
        fi
        sleep 2
        k0=$(cpu_ticks "$kwin_pid")
        [ -n "$pid" ] && p0=$(cpu_ticks "$pid")
        sleep "$((seconds - 2))"
        k1=$(cpu_ticks "$kwin_pid")
        if [ -n "$pid" ]; then
            p1=$(cpu_ticks "$pid")
            kill -TERM "$pid"
            wait "$pid" || { grep -v '^[0-9-]* [0-9:.]* velstrade' "$work/kwin-run.err" >&2; stop_kwin; return 1; }
        else
            : >"$work/kwin-run.txt"
        fi
        stop_kwin
        awk -v k=$((k1 - k0)) -v p=$((p1 - p0)) -v t="$tick" -v s="$seconds" '
            /^view 1: [0-9]+ frames/ { frames = $3 }
            /^first frame after process start:/ { first = $6 / 1000 }
            /^display refresh: [0-9.]+ Hz/ { refresh = $3 }
            END { printf "%.1f %.1f %.1f %s\n", 100 * k / t / (s - 2), 100 * p / t / (s - 2),
                  (frames > 0 ? frames / (s - first) : 0), (refresh == "" ? "-" : refresh) }' "$work/kwin-run.txt"
    }
    declare -A kwin_cpu=() fps=() refresh=()
    for compose in OpenGL QPainter; do
        read -r idle _ _ _ < <(kwin_run "$compose" 1)
        echo "KWin, $compose compositing, idle: KWin $idle % of a core"
        for row in "1 damage" "1 full" "2 damage"; do
            read -r scale redraw <<<"$row"
            extra=()
            [ "$redraw" = full ] && extra=(--full-redraw)
            read -r k p f r < <(kwin_run "$compose" "$scale" --seed 3 "${extra[@]}")
            echo "KWin, $compose compositing, scale $scale, $redraw redraw: KWin $k %, saver $p % of a core;" \
                "$f frames a second, refresh $r Hz"
            kwin_cpu[$compose.$scale.$redraw]=$k
            fps[$compose.$scale.$redraw]=$f
            refresh[$compose.$scale.$redraw]=$r
        done
    done
    goal() { if awk "BEGIN { exit !($2) }"; then echo "goal met: $1"; else echo "goal NOT met: $1"; fi; }
    echo
    for compose in OpenGL QPainter; do
        goal "KWin ($compose) <= 5 % of a core while the saver draws at 1024x576 (${kwin_cpu[$compose.1.damage]})" \
            "${kwin_cpu[$compose.1.damage]} <= 5"
        f=${fps[$compose.1.damage]} r=${refresh[$compose.1.damage]}
        goal "frames at the refresh on KWin ($compose), within 2 % ($f fps, $r Hz)" \
            "\"$r\" != \"-\" && $f >= 0.98 * $r && $f <= 1.02 * $r"
    done
    exit 0
fi
sway_pid= logos=()
cleanup() {
    set +e
    [ ${#logos[@]} -gt 0 ] && kill "${logos[@]}" 2>/dev/null
    [ -n "$sway_pid" ] && kill "$sway_pid" 2>/dev/null && wait "$sway_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

cat >"$work/sway.config" <<CONF
xwayland enable
output HEADLESS-1 resolution 1600x900 position 0 0
default_border none
for_window [class="XLogo"] fullscreen enable
exec sh -c 'echo "\$WAYLAND_DISPLAY \$DISPLAY \$SWAYSOCK" >"$work/display.part" && mv "$work/display.part" "$work/display"'
CONF
mkdir -p "$work/runtime" && chmod 700 "$work/runtime"
env -u DISPLAY -u WAYLAND_DISPLAY XDG_RUNTIME_DIR="$work/runtime" WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 \
    WLR_RENDERER=pixman sway --config "$work/sway.config" >"$work/sway.log" 2>&1 &
sway_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
read -r wayland display swaysock <"$work/display"
# The compositor's clients: `"${on_sway[@]}" COMMAND &` is a simple command,
# so $! is COMMAND's own pid.
on_sway=(env XDG_RUNTIME_DIR="$work/runtime" WAYLAND_DISPLAY="$wayland" DISPLAY="$display" SWAYSOCK="$swaysock"
    LIBGL_ALWAYS_SOFTWARE=1)
"${on_sway[@]}" swaymsg create_output >/dev/null
"${on_sway[@]}" swaymsg output HEADLESS-2 resolution 1600x900 position 1600 0 >/dev/null

# paced REDRAW: "CPU% rate1 rate2" of a run of $seconds with two views.
paced() {
    local pid c0 s0 c1 s1 extra=()
    [ "$1" = full ] && extra=(--full-redraw)
    "${on_sway[@]}" "$saver" -root --stats "${extra[@]}" >"$work/paced.txt" 2>"$work/paced.err" &
    pid=$!
    sleep 2
    c0=$(cpu_ticks "$pid")
    s0=$(cpu_ticks "$sway_pid")
    sleep "$((seconds - 2))"
    c1=$(cpu_ticks "$pid")
    s1=$(cpu_ticks "$sway_pid")
    kill -TERM "$pid"
    wait "$pid" || { grep -v '^[0-9-]* [0-9:.]* velstrade' "$work/paced.err" >&2; return 1; }
    local first
    first=$(sed -n 's/^first frame after process start: \([0-9.]*\) ms/\1/p' "$work/paced.txt")
    awk -v c=$((c1 - c0 + s1 - s0)) -v t="$tick" -v s="$seconds" -v f="$first" '
        /^view [0-9]+: [0-9]+ frames/ { rate[++n] = $3 / (s - f / 1000) }
        END { printf "%.1f %.1f %.1f\n", 100 * c / t / (s - 2), rate[1], rate[2] }' "$work/paced.txt"
}

read -r cpu_damage rate1 rate2 < <(paced damage)
read -r cpu_full full1 full2 < <(paced full)
echo "damage redraw: saver + compositor $cpu_damage % of a core; HEADLESS-1 $rate1 fps, HEADLESS-2 $rate2 fps"
echo "full redraw:   saver + compositor $cpu_full % of a core; HEADLESS-1 $full1 fps, HEADLESS-2 $full2 fps"
awk -v d="$cpu_damage" -v f="$cpu_full" -v a="$rate1" -v b="$rate2" -v c="$full1" -v e="$full2" 'BEGIN {
    printf "per frame drawn: damage redraw %.2fx the full redraw\n", (d / (a + b)) / (f / (c + e)) }'

# Every output covered by a fullscreen window.
"${on_sway[@]}" "$saver" -root >/dev/null 2>&1 &
pid=$!
sleep 2
for output in HEADLESS-1 HEADLESS-2; do
    "${on_sway[@]}" swaymsg focus output "$output" >/dev/null
    "${on_sway[@]}" xlogo &
    logos+=($!)
    sleep 1
done
sleep 1
c0=$(cpu_ticks "$pid")
sleep 5
c1=$(cpu_ticks "$pid")
kill -TERM "$pid"
wait "$pid"
kill "${logos[@]}" 2>/dev/null
wait "${logos[@]}" 2>/dev/null || true
logos=()
covered=$(awk -v c=$((c1 - c0)) -v t="$tick" 'BEGIN { printf "%.2f", 100 * c / t / 5 }')
echo "every output covered: saver $covered % of a core"

# First frame, median of five, against the X11 form in a window of its own
# on the same desktop (Xwayland; the output's only window, tiled to its
# size); the pixels after 60 frames of one seed against the X11 form's own
# window of the output's size on Xvfb.
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
first_frame() { sed -n 's/^first frame after process start: \([0-9.]*\) ms/\1/p'; }
wayland_first=$(for _ in 1 2 3 4 5; do "${on_sway[@]}" "$saver" -root -output HEADLESS-1 --frames 1 --stats 2>/dev/null |
    first_frame; done | median)
"${on_sway[@]}" swaymsg focus output HEADLESS-1 >/dev/null
x11=$(for _ in 1 2 3 4 5; do "${on_sway[@]}" "$saver" --frames 1 --stats 2>/dev/null | first_frame; done | median)
"${on_sway[@]}" "$saver" -root -output HEADLESS-1 --seed 1 --frames 60 --screenshot "$work/wayland.png" 2>/dev/null
(
    . "$root/scripts/xvfb.sh"
    start_xvfb 1600x900 >/dev/null
    "$saver" -geometry 1600x900+0+0 --seed 1 --frames 60 --screenshot "$work/x11.png" 2>/dev/null
)
echo "first frame: Wayland $wayland_first ms, the X11 form's own window under Xwayland $x11 ms"
same=no
cmp -s "$work/wayland.png" "$work/x11.png" && same=yes
echo "pixels after 60 frames the same as the X11 form's: $same"

goal() { if awk "BEGIN { exit !($2) }"; then echo "goal met: $1"; else echo "goal NOT met: $1"; fi; }
echo
goal "60 fps held on each of two 1600x900 outputs ($rate1, $rate2)" "$rate1 >= 59 && $rate2 >= 59"
goal "paced CPU, saver plus compositor, <= 0.3x the full redraw ($cpu_damage / $cpu_full)" \
    "$cpu_damage <= 0.3 * $cpu_full"
goal "<= 0.5 % of a core while every output is covered ($covered)" "$covered <= 0.5"
goal "first frame <= 1.2x the X11 form's ($wayland_first / $x11)" "$wayland_first <= 1.2 * $x11"
goal "pixels identical to the X11 form" "\"$same\" == \"yes\""
