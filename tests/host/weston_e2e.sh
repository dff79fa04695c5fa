#!/usr/bin/env bash
# weston_e2e.sh BINARY PROBE WORKDIR: the saver natively on a compositor
# without the layer shell (a headless weston, as GNOME's and weston's
# desktops have none), each case on a fresh compositor:
#   fullscreen       -root is a fullscreen window on the output, which the
#                    compositor shows (its own screenshot), says in one line
#                    that a background needs the layer shell, and ends at a
#                    TERM with status 0 and its --stats
#   overlay          --layer overlay: fullscreen too, and no such line
#   x11_identity     --screenshot after 30 frames equals the X11 form's on an
#                    Xvfb of the output's size, pixel for pixel
# The compositor's runtime folder is a private one, removed after. As root
# this re-runs itself as the unprivileged user velstrade-e2e. Outside CI a
# missing weston or Xvfb skips it (77); in CI it fails it.
set -euo pipefail
bin=$(realpath "$1")
probe=$(realpath "$2")
work=$(realpath -m "$3")
shift 3
here=$(dirname "$(realpath "$0")")
. "$here/e2e_common.sh"
for tool in weston weston-screenshooter Xvfb; do e2e_require "$tool"; done
e2e_as_user "$0" "$bin" "$probe" -- "$@"

mkdir -p "$work"
stop_bound_ms=100
grep -qa 'AddressSanitizer' "$bin" && stop_bound_ms=600
runtime=$(mktemp -d "${TMPDIR:-/tmp}/velstrade-weston.XXXXXX")
chmod 700 "$runtime"
weston_pid= saver=
cleanup() {
    set +e
    [ -n "$saver" ] && kill "$saver" 2>/dev/null && wait "$saver" 2>/dev/null
    [ -n "$weston_pid" ] && kill "$weston_pid" 2>/dev/null && wait "$weston_pid" 2>/dev/null
    [ -n "${XVFB_PID:-}" ] && kill "$XVFB_PID" 2>/dev/null && wait "$XVFB_PID" 2>/dev/null
    rm -rf "$runtime"
    return 0
}
trap cleanup EXIT
# The X11 form to compare with needs an X display; a private Xvfb gives one.
# The saver on weston has none: it needs no X server there.
if [ -f "$here/xvfb.sh" ]; then . "$here/xvfb.sh"; else . "$here/../../scripts/xvfb.sh"; fi
start_xvfb 1024x576 >/dev/null
trap cleanup EXIT

# start_weston CASE: a fresh headless weston of one 1024x576 output, with
# its screenshot protocol (--debug). Its desktop has no panel: with no seat
# nothing is ever focused, and Debian 13's weston keeps a fullscreen window
# that is not below its panel (a desktop's seat focuses the new window).
start_weston() {
    rm -f "$runtime/weston-$1"
    printf '[shell]\npanel-position=none\n' >"$work/weston.ini"
    env -u DISPLAY -u WAYLAND_DISPLAY XDG_RUNTIME_DIR="$runtime" weston --backend=headless-backend.so \
        --config="$work/weston.ini" \
        --width=1024 --height=576 --use-pixman --idle-time=0 --debug --socket="weston-$1" \
        >"$work/$1.weston.log" 2>&1 &
    weston_pid=$!
    for _ in $(seq 100); do
        [ -S "$runtime/weston-$1" ] && return 0
        kill -0 "$weston_pid" 2>/dev/null || break
        sleep 0.1
    done
    tail -n 20 "$work/$1.weston.log"
    echo "weston did not start"
    return 1
}
stop_weston() {
    [ -n "$weston_pid" ] || return 0
    kill "$weston_pid" 2>/dev/null
    wait "$weston_pid" 2>/dev/null || true
    weston_pid=
}
on_weston() { env XDG_RUNTIME_DIR="$runtime" WAYLAND_DISPLAY="weston-$case" LIBGL_ALWAYS_SOFTWARE=1 "$@"; }

# run_saver ARGS...: the saver in the background, its output in CASE.out and
# CASE.err; a simple command, so that $! is the saver's own pid.
run_saver() {
    env -u DISPLAY XDG_RUNTIME_DIR="$runtime" WAYLAND_DISPLAY="weston-$case" LIBGL_ALWAYS_SOFTWARE=1 \
        "$bin" "$@" >"$work/$case.out" 2>"$work/$case.err" &
    saver=$!
}

# shown: the compositor's own screenshot of its output shows the saver's
# picture, within 15 s.
shown() {
    local shot
    for _ in $(seq 60); do
        kill -0 "$saver" 2>/dev/null || return 1
        rm -f "$work"/wayland-screenshot*.png
        (cd "$work" && on_weston weston-screenshooter >/dev/null 2>&1) || true
        shot=$(ls "$work"/wayland-screenshot*.png 2>/dev/null | head -n 1)
        if [ -n "$shot" ] && "$probe" --check "$shot" >"$work/$case.probe" 2>&1; then
            rm -f "$shot"
            return 0
        fi
        sleep 0.25
    done
    cat "$work/$case.probe" 2>/dev/null
    return 1
}

# end_saver: TERM, then the exit status must be 0 within the stop bound.
end_saver() {
    local start end status=0
    start=$(date +%s%N)
    kill -TERM "$saver"
    wait "$saver" || status=$?
    end=$(date +%s%N)
    saver=
    [ $status -eq 0 ] || { echo "exit status $status after TERM"; return 1; }
    [ $(((end - start) / 1000000)) -le $((stop_bound_ms * 10)) ] || { echo "the stop took too long"; return 1; }
}

no_layer_shell_line='the compositor has no layer shell, which a background needs'

case_fullscreen() {
    run_saver -root --stats
    shown || { echo "the compositor does not show the saver"; return 1; }
    end_saver || return 1
    [ "$(grep -c "$no_layer_shell_line" "$work/$case.err")" -eq 1 ] ||
        { echo "not one line saying the background needs the layer shell"; return 1; }
    grep -q '^view 1: [1-9][0-9]* frames, 1024x576, paced by the compositor$' "$work/$case.out" ||
        { echo "--stats does not give the fullscreen view"; return 1; }
}

case_overlay() {
    run_saver -root --layer overlay
    shown || { echo "the compositor does not show the saver"; return 1; }
    end_saver || return 1
    ! grep -q "$no_layer_shell_line" "$work/$case.err" || { echo "the overlay was told it is no background"; return 1; }
}

case_x11_identity() {
    on_weston env -u DISPLAY "$bin" -root --seed 9 --frames 30 --screenshot "$work/identity.weston.png" 2>/dev/null ||
        { echo "the run on weston failed"; return 1; }
    "$bin" -geometry 1024x576+0+0 --seed 9 --frames 30 --screenshot "$work/identity.x11.png" 2>/dev/null ||
        { echo "the X11 run failed"; return 1; }
    "$probe" --same "$work/identity.weston.png" "$work/identity.x11.png"
}

cases=(fullscreen overlay x11_identity)
[ $# -gt 0 ] && cases=("$@")
failed=()
for case in "${cases[@]}"; do
    start_weston "$case" || { failed+=("$case"); continue; }
    if "case_$case"; then
        echo "ok: $case"
    else
        echo "FAIL: $case"
        failed+=("$case")
        echo "--- velstrade"; cat "$work/$case.out" "$work/$case.err" 2>/dev/null
        echo "--- weston (last lines)"; tail -n 10 "$work/$case.weston.log"
    fi
    [ -n "$saver" ] && kill "$saver" 2>/dev/null && wait "$saver" 2>/dev/null
    saver=
    stop_weston
done
[ ${#failed[@]} -eq 0 ] || { echo "FAIL: ${failed[*]}"; exit 1; }
echo "ok: every case of the saver on a compositor without the layer shell"
