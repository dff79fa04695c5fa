#!/usr/bin/env bash
# kwin_e2e.sh BINARY PROBE WORKDIR VIRTUAL_INPUT [CASE...]: the saver natively
# on KWin (kwin_wayland --virtual: no screen, one output Virtual-0 of
# 1024x576, no Xwayland, so no DISPLAY anywhere), each case on a fresh KWin
# with a session bus of its own, and a fake input device (VIRTUAL_INPUT:
# KWin's keyboard and pointer for a client) made before the saver starts.
# What KWin shows is its own screenshot of the output (its screenshot D-Bus
# interface, at the output's own pixels), checked with PROBE --check. The
# cases:
#   background       -root shows the whole plane on the output; TERM ends it
#                    with status 0 within the stop bound, and --stats gives
#                    the view paced by the compositor
#   overlay_key      --layer overlay draws on while no input comes, and ends
#                    with status 0 at a key of the device made before it
#   overlay_motion   ... at a motion of its pointer
#   overlay_button   ... at a click of its pointer
#   x11_identity     --screenshot after 30 frames, and KWin's capture of the
#                    first frame, equal the X11 form's (on Xvfb) of a window
#                    of the output's size, pixel for pixel, text included
#   scales_identity  on KWin at scales 1.5 and 2, its capture of the first
#                    frame equals the X11 form's at the output's pixels
#   under_x_window   on a KWin with Xwayland, an X window over the whole
#                    output: KWin shows only the window, yet asks the saver
#                    for frames on, so --stats says its sight is unknown
#   under_window     a fullscreen Wayland window over the output: KWin asks
#                    for no frame, and --stats gives the time unseen as a
#                    lower bound ("at least"), of more than a second
# KWin's binary carries a file capability, which an unprivileged user may
# not run: a copy of it runs, in the work folder. Its runtime folder (its
# sockets, its bus's, its temporary files) is a private one, removed after.
# As root this re-runs itself as the unprivileged user velstrade-e2e.
# Outside CI a missing KWin, bus, Python D-Bus module or Xvfb skips it (77),
# and so does a virtual_input built without the fake input protocol; in CI
# they fail it.
set -euo pipefail
bin=$(realpath "$1")
probe=$(realpath "$2")
work=$(realpath -m "$3")
virtual_input=$(realpath "$4")
shift 4
here=$(dirname "$(realpath "$0")")
. "$here/e2e_common.sh"
for tool in kwin_wayland dbus-daemon Xvfb Xwayland xlogo weston-simple-egl; do e2e_require "$tool"; done
python=/usr/bin/python3
if ! "$python" -c 'import dbus' 2>/dev/null; then
    echo "the system's Python has no dbus module (python3-dbus; scripts/install-deps.sh installs it)"
    [ "${CI:-}" = true ] && exit 1
    exit 77
fi
if ! "$virtual_input" --kinds | grep -qx fake-input; then
    echo "virtual_input was built without the fake input protocol (plasma-wayland-protocols)"
    [ "${CI:-}" = true ] && exit 1
    exit 77
fi
e2e_as_user "$0" "$bin" "$probe" "$virtual_input" -- "$@"

mkdir -p "$work/home"
export HOME=$work/home
# KWin's own config is written under the case's home, not the user's.
export XDG_CONFIG_HOME=$work/home/.config
stop_bound_ms=100
grep -qa 'AddressSanitizer' "$bin" && stop_bound_ms=600
cp "$(command -v kwin_wayland)" "$work/kwin_wayland"
runtime=$(mktemp -d "${TMPDIR:-/tmp}/velstrade-kwin.XXXXXX")
chmod 700 "$runtime"
kwin_pid= bus_pid= saver= input_pid= input_pipe= input_said=
client_env=()
cleanup() {
    set +e
    stop_saver
    stop_input
    stop_kwin
    rm -rf "$runtime"
    return 0
}
trap cleanup EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

# start_kwin CASE [ARGS...]: a session bus, then a fresh KWin on it, of one
# 1024x576 output (ARGS: --scale S); returns once it answers on the bus. Its
# checks on the fake input and screenshot interfaces are off: no desktop
# file grants them to a test's own clients.
start_kwin() {
    local case=$1
    shift
    rm -rf "${runtime:?}"/*
    dbus-daemon --session --nofork --nopidfile --address="unix:path=$runtime/bus" >"$work/$case.bus.log" 2>&1 &
    bus_pid=$!
    for _ in $(seq 50); do
        [ -S "$runtime/bus" ] && break
        sleep 0.1
    done
    env -u DISPLAY -u WAYLAND_DISPLAY XDG_RUNTIME_DIR="$runtime" TMPDIR="$runtime" \
        DBUS_SESSION_BUS_ADDRESS="unix:path=$runtime/bus" \
        KWIN_WAYLAND_NO_PERMISSION_CHECKS=1 KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1 \
        "$work/kwin_wayland" --virtual --width 1024 --height 576 "$@" --socket "kwin-$case" \
        --no-lockscreen --no-global-shortcuts --no-kactivities >"$work/$case.kwin.log" 2>&1 &
    kwin_pid=$!
    for _ in $(seq 150); do
        if [ -S "$runtime/kwin-$case" ] &&
            on_kwin dbus-send --session --print-reply --dest=org.kde.KWin /Screenshot \
                org.freedesktop.DBus.Introspectable.Introspect >/dev/null 2>&1; then
            return 0
        fi
        kill -0 "$kwin_pid" 2>/dev/null || break
        sleep 0.1
    done
    tail -n 20 "$work/$case.kwin.log"
    echo "KWin did not start"
    return 1
}

stop_kwin() {
    # KWin ends a TERM with status 15: not a fault here.
    if [ -n "$kwin_pid" ]; then kill "$kwin_pid" 2>/dev/null; wait "$kwin_pid" 2>/dev/null || true; fi
    if [ -n "$bus_pid" ]; then kill "$bus_pid" 2>/dev/null; wait "$bus_pid" 2>/dev/null || true; fi
    kwin_pid= bus_pid=
    return 0
}

stop_saver() {
    [ -n "$saver" ] || return 0
    kill "$saver" 2>/dev/null || true
    wait "$saver" 2>/dev/null || true
    saver=
}

# kwin_env: the environment of a client of the case's KWin and its bus,
# with no DISPLAY, for env; on_kwin COMMAND...: COMMAND run in it.
kwin_env() {
    client_env=(-u DISPLAY XDG_RUNTIME_DIR="$runtime" WAYLAND_DISPLAY="kwin-$case"
        DBUS_SESSION_BUS_ADDRESS="unix:path=$runtime/bus" LIBGL_ALWAYS_SOFTWARE=1)
}
on_kwin() { kwin_env; env "${client_env[@]}" "$@"; }

# start_input: the fake input device, kept by a virtual_input that reads
# what to do from a named pipe; returns once KWin has it.
start_input() {
    input_said=$work/$case.input input_pipe=$work/$case.pipe
    rm -f "$input_pipe"
    mkfifo "$input_pipe"
    kwin_env
    # A simple command, so that $! is virtual_input's own pid.
    env "${client_env[@]}" "$virtual_input" "$input_pipe" >"$input_said" 2>&1 &
    input_pid=$!
    for _ in $(seq 100); do
        grep -qx ready "$input_said" && return 0
        kill -0 "$input_pid" 2>/dev/null || break
        sleep 0.1
    done
    cat "$input_said"
    echo "no fake input device"
    return 1
}

tell_input() { timeout 5 sh -c 'echo "$2" >"$1"' sh "$input_pipe" "$1"; }

stop_input() {
    [ -n "$input_pid" ] || return 0
    tell_input quit || kill "$input_pid" 2>/dev/null
    wait "$input_pid" 2>/dev/null || true
    rm -f "$input_pipe"
    input_pid=
}

# run_saver ARGS...: the saver in the background, its output in CASE.out and
# CASE.err; a simple command, so that $! is the saver's own pid.
run_saver() {
    kwin_env
    env "${client_env[@]}" "$bin" "$@" >"$work/$case.out" 2>"$work/$case.err" &
    saver=$!
}

# capture PNG: KWin's own picture of its output, at the output's pixels,
# without the pointer: its screenshot interface writes the picture (a Qt
# data stream: a 4-byte header, then the PNG) to a pipe it is handed.
capture() {
    on_kwin "$python" - "$1" <<'PY'
import os, sys
import dbus
r, w = os.pipe()
dbus.SessionBus().call_blocking('org.kde.KWin', '/Screenshot', 'org.kde.kwin.Screenshot',
                                'screenshotFullscreen', 'hbb', (dbus.types.UnixFd(w), False, True))
os.close(w)
with os.fdopen(r, 'rb') as stream:
    data = stream.read()
if len(data) < 8 or data[4:8] != b'\x89PNG':
    sys.exit('KWin sent no picture')
with open(sys.argv[1], 'wb') as out:
    out.write(data[4:])
PY
}

# shown: KWin's capture shows the saver's whole plane, within 15 s; the last
# capture is CASE.png.
shown() {
    for _ in $(seq 60); do
        kill -0 "$saver" 2>/dev/null || return 1
        if capture "$work/$case.png" 2>"$work/$case.capture" &&
            "$probe" --check "$work/$case.png" >"$work/$case.probe" 2>&1; then
            return 0
        fi
        sleep 0.25
    done
    cat "$work/$case.capture" "$work/$case.probe" 2>/dev/null
    return 1
}

# end_saver: TERM; the exit status must be 0, within the stop bound (its
# main thread gone, as for the sway rows).
end_saver() {
    local start end status=0 state
    start=$(date +%s%N)
    kill -TERM "$saver"
    for _ in $(seq 10000); do
        state=$(sed 's/.*) \(.\).*/\1/' "/proc/$saver/stat" 2>/dev/null) || break
        [ "$state" = Z ] && break
        sleep 0.001
    done
    end=$(date +%s%N)
    wait "$saver" || status=$?
    saver=
    [ $status -eq 0 ] || { echo "exit status $status after TERM"; return 1; }
    local ms=$(((end - start) / 1000000))
    [ "$ms" -le "$stop_bound_ms" ] || { echo "the stop took $ms ms"; return 1; }
}

case_background() {
    run_saver -root --stats
    shown || { echo "KWin does not show the saver"; return 1; }
    end_saver || return 1
    grep -q '^view 1: [1-9][0-9]* frames, 1024x576, paced by the compositor$' "$work/$case.out" ||
        { echo "--stats does not give the view"; return 1; }
}

# overlay_ends_at WHAT: the overlay, shown, draws on while no input comes;
# the device's WHAT ends it within the stop bound of KWin taking it, with
# status 0.
overlay_ends_at() {
    run_saver -root --layer overlay
    shown || { echo "no picture"; return 1; }
    sleep 1
    kill -0 "$saver" 2>/dev/null || { echo "the overlay ended with no input"; return 1; }
    local before status=0
    before=$(grep -cx done "$input_said" || true)
    tell_input "$1" || { cat "$input_said"; echo "the device took no $1"; return 1; }
    e2e_ended_by_input "$saver" "$input_said" "$before" "$1" "$stop_bound_ms" || return 1
    wait "$saver" || status=$?
    saver=
    [ $status -eq 0 ] || { echo "the overlay ended with status $status"; return 1; }
}

case_overlay_key() { overlay_ends_at key; }
case_overlay_motion() { overlay_ends_at motion; }
case_overlay_button() { overlay_ends_at button; }

# x11_screenshot SEED FRAMES PNG SIZE: the X11 form's own window on an Xvfb
# of SIZE, after FRAMES frames.
x11_screenshot() {
    (
        if [ -f "$here/xvfb.sh" ]; then . "$here/xvfb.sh"; else . "$here/../../scripts/xvfb.sh"; fi
        start_xvfb "$4" >/dev/null
        "$bin" -geometry "$4+0+0" --seed "$1" --frames "$2" --screenshot "$3" 2>/dev/null
    )
}

# first_frame_same SIZE: the first frame as KWin shows it equals the X11
# form's at SIZE; the next frame is ten seconds off.
first_frame_same() {
    run_saver -root --seed 9 -delay 10000000
    shown || { echo "no picture"; return 1; }
    end_saver || return 1
    x11_screenshot 9 1 "$work/$case.x11-first.png" "$1" || { echo "the X11 run at $1 failed"; return 1; }
    "$probe" --same "$work/$case.png" "$work/$case.x11-first.png"
}

case_x11_identity() {
    on_kwin "$bin" -root --seed 9 --frames 30 --screenshot "$work/$case.kwin.png" 2>/dev/null ||
        { echo "the run on KWin failed"; return 1; }
    x11_screenshot 9 30 "$work/$case.x11.png" 1024x576 || { echo "the X11 run failed"; return 1; }
    "$probe" --same "$work/$case.kwin.png" "$work/$case.x11.png" || return 1
    first_frame_same 1024x576
}

case_scales_identity() {
    local row scale size
    for row in 1.5:1536x864 2:2048x1152; do
        scale=${row%%:*} size=${row#*:}
        stop_input
        stop_kwin
        start_kwin "$case" --scale "$scale" || return 1
        start_input || return 1
        echo -n "scale $scale: "
        first_frame_same "$size" || return 1
    done
}

# not_shown: within 10 s, KWin's capture no longer shows the saver.
not_shown() {
    for _ in $(seq 40); do
        capture "$work/$case.png" 2>"$work/$case.capture" &&
            ! "$probe" --check "$work/$case.png" >"$work/$case.probe" 2>&1 && return 0
        sleep 0.25
    done
    return 1
}

unknown_line='view 1 unseen: unknown (the compositor asks for frames of covered windows)'

case_under_x_window() {
    # KWin again, with Xwayland, its X display said by a program it starts.
    stop_input
    stop_kwin
    rm -f "$work/$case.display"
    start_kwin "$case" --xwayland "sh -c 'echo \$DISPLAY >$work/$case.display.part && mv $work/$case.display.part $work/$case.display'" ||
        return 1
    for _ in $(seq 100); do
        [ -s "$work/$case.display" ] && break
        sleep 0.1
    done
    [ -s "$work/$case.display" ] || { echo "KWin's Xwayland gave no display"; return 1; }
    start_input || return 1
    run_saver -root --stats
    shown || { echo "no picture"; return 1; }
    env DISPLAY="$(cat "$work/$case.display")" xlogo -geometry 1100x700+0+0 &
    local logo=$!
    not_shown || { kill "$logo"; echo "the X window does not cover the output"; return 1; }
    sleep 2
    end_saver || { kill "$logo"; return 1; }
    kill "$logo"
    wait "$logo" 2>/dev/null || true
    grep -qxF "$unknown_line" "$work/$case.out" || { echo "--stats does not say the sight is unknown"; return 1; }
}

case_under_window() {
    run_saver -root --stats
    shown || { echo "no picture"; return 1; }
    # A fullscreen window, drawn once a second.
    kwin_env
    env "${client_env[@]}" weston-simple-egl -f -o -d 1000000 >/dev/null 2>&1 &
    local window=$!
    not_shown || { kill "$window"; echo "the window does not cover the output"; return 1; }
    sleep 3
    end_saver || { kill "$window"; return 1; }
    kill "$window"
    wait "$window" 2>/dev/null || true
    local unseen
    unseen=$(sed -n 's/^view 1 unseen: at least \([0-9.]*\) s (the compositor asks for frames of covered windows)$/\1/p' \
        "$work/$case.out")
    [ -n "$unseen" ] || { echo "--stats gives no time unseen as a lower bound"; return 1; }
    awk -v u="$unseen" 'BEGIN { exit !(u > 1) }' || { echo "unseen only $unseen s"; return 1; }
}

cases=(background overlay_key overlay_motion overlay_button x11_identity scales_identity under_x_window under_window)
[ $# -gt 0 ] && cases=("$@")
failed=()
for case in "${cases[@]}"; do
    start_kwin "$case" || { failed+=("$case"); stop_kwin; continue; }
    if start_input && "case_$case"; then
        echo "ok: $case"
    else
        echo "FAIL: $case"
        failed+=("$case")
        echo "--- velstrade"; cat "$work/$case.out" "$work/$case.err" 2>/dev/null || true
        echo "--- KWin (last lines)"; tail -n 10 "$work/$case.kwin.log"
    fi
    stop_saver
    stop_input
    stop_kwin
done
[ ${#failed[@]} -eq 0 ] || { echo "FAIL: ${failed[*]}"; exit 1; }
echo "ok: every case of the saver on KWin"
