#!/usr/bin/env bash
# The saver on a Wayland desktop: wayland_e2e.sh BINARY PROBE WORKDIR
# VIRTUAL_INPUT. Starts a headless sway (no screen, the software renderer)
# with Xwayland and a keyboard and a pointer on its seat (VIRTUAL_INPUT),
# there before the saver as a desktop's are, runs BINARY in a window of its
# own there as an X11 program, takes a screenshot of the compositor's output
# with grim and checks the saver's picture on it (PROBE --check: the red ellipse near the left edge, the white
# verticals, the banner's red text). The compositor's runtime folder
# (XDG_RUNTIME_DIR) is a private one, removed after. As root this re-runs
# itself as the unprivileged user velstrade-e2e. Outside CI a missing sway,
# Xwayland or grim skips it (77); in CI it fails it.
set -euo pipefail
bin=$(realpath "$1")
probe=$(realpath "$2")
work=$(realpath -m "$3")
virtual_input=$(realpath "$4")
. "$(dirname "$(realpath "$0")")/e2e_common.sh"
e2e_require sway
e2e_require Xwayland
e2e_require grim
e2e_as_user "$0" "$bin" "$probe" "$virtual_input"

mkdir -p "$work/home"
export HOME=$work/home
runtime=$(mktemp -d "${TMPDIR:-/tmp}/velstrade-wayland.XXXXXX")
chmod 700 "$runtime"
log=$work/sway.log
shot=$work/wayland.png
width=1024 height=576
cat >"$work/sway.config" <<CONF
xwayland enable
output HEADLESS-1 resolution ${width}x${height}
default_border none
default_floating_border none
exec sh -c 'echo "\$WAYLAND_DISPLAY \$DISPLAY" >"$work/display.part" && mv "$work/display.part" "$work/display"'
CONF
rm -f "$work/display"

sway_pid= saver= input= pipe=$work/input.pipe
cleanup() {
    set +e
    [ -n "$saver" ] && kill "$saver" 2>/dev/null && wait "$saver" 2>/dev/null
    if [ -n "$input" ]; then
        timeout 5 sh -c 'echo quit >"$1"' sh "$pipe" || kill "$input" 2>/dev/null
        wait "$input" 2>/dev/null
    fi
    rm -f "$pipe"
    [ -n "$sway_pid" ] && kill "$sway_pid" 2>/dev/null && wait "$sway_pid" 2>/dev/null
    rm -rf "$runtime"
    return 0
}
trap cleanup EXIT
# A time limit's TERM or a ^C still cleans up: the compositor, the devices,
# the runtime folder.
trap 'exit 143' TERM
trap 'exit 130' INT

env -u DISPLAY -u WAYLAND_DISPLAY XDG_RUNTIME_DIR="$runtime" WLR_BACKENDS=headless \
    WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman sway --config "$work/sway.config" >"$log" 2>&1 &
sway_pid=$!
for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    kill -0 "$sway_pid" 2>/dev/null || break
    sleep 0.1
done
fail=0
if [ ! -s "$work/display" ]; then
    tail -n 30 "$log"
    echo "FAIL: sway did not start with Xwayland"
    exit 1
fi
read -r wayland display <"$work/display"
echo "sway on Wayland display $wayland, Xwayland on $display"

# The desktop's keyboard and pointer, there before the saver starts.
rm -f "$pipe"
mkfifo "$pipe"
XDG_RUNTIME_DIR=$runtime WAYLAND_DISPLAY=$wayland "$virtual_input" "$pipe" >"$work/input.txt" 2>&1 &
input=$!
for _ in $(seq 100); do
    grep -qx ready "$work/input.txt" && break
    kill -0 "$input" 2>/dev/null || break
    sleep 0.1
done
grep -qx ready "$work/input.txt" || { cat "$work/input.txt"; echo "FAIL: no virtual keyboard and pointer"; exit 1; }

DISPLAY=$display XDG_RUNTIME_DIR=$runtime LIBGL_ALWAYS_SOFTWARE=1 \
    "$bin" --stats >"$work/saver.txt" 2>&1 &
saver=$!
status=1
for _ in $(seq 60); do
    sleep 0.25
    kill -0 "$saver" 2>/dev/null || break
    XDG_RUNTIME_DIR=$runtime WAYLAND_DISPLAY=$wayland grim "$shot" 2>"$work/grim.txt" || continue
    if "$probe" --check "$shot" >"$work/probe.txt" 2>&1; then status=0; break; fi
done
cat "$work/probe.txt" 2>/dev/null || cat "$work/grim.txt"
[ $status -eq 0 ] || { echo "FAIL: the compositor's output does not show the saver ($shot)"; fail=1; }

if kill -0 "$saver" 2>/dev/null; then
    kill -TERM "$saver"
    wait_status=0
    wait "$saver" || wait_status=$?
    saver=
    [ $wait_status -eq 0 ] || { echo "FAIL: velstrade exited $wait_status on TERM"; fail=1; }
    grep -q '^frames: [1-9]' "$work/saver.txt" || { echo "FAIL: velstrade drew no frames"; fail=1; }
else
    wait "$saver" || true
    saver=
    echo "FAIL: velstrade ended by itself under Xwayland"
    fail=1
fi
if [ $fail -ne 0 ]; then
    echo "--- velstrade"; cat "$work/saver.txt"
    echo "--- sway (last lines)"; tail -n 20 "$log"
fi
[ $fail -eq 0 ] && echo "ok: under sway and Xwayland the saver's picture is on the compositor's output; screenshot at $shot"
exit $fail
