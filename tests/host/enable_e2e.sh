#!/usr/bin/env bash
# Turning the saver on and off with velstrade-enable, under the real
# XScreenSaver daemon: enable_e2e.sh BINARY PROBE WORKDIR ENABLE. From two
# starting points, each with a home of its own and the daemon already
# running on a private Xvfb:
#   fresh     no ~/.xscreensaver at all;
#   settings  a ~/.xscreensaver as xscreensaver-settings writes it: its
#             header, the preferences, mode random and the daemon's whole
#             programs: list (from its app-defaults), some left out with "-".
# ENABLE turns velstrade on; blanking then shows the saver's picture (PROBE)
# and the daemon launches no other hack. ENABLE --off turns it off; blanking
# launches no velstrade, and the file is as it was before (settings) or gone
# (fresh). The daemon's log must show no hack exiting abnormally. BINARY is
# found as "velstrade" on PATH, as the daemon finds it in its hack folder.
# As root this re-runs itself as the unprivileged user velstrade-e2e.
set -euo pipefail
bin=$(realpath "$1")
probe=$(realpath "$2")
work=$(realpath -m "$3")
enable=$(realpath "$4")
. "$(dirname "$(realpath "$0")")/e2e_common.sh"
e2e_require xscreensaver
e2e_as_user "$0" "$bin" "$probe" "$enable"

defaults=/etc/X11/app-defaults/XScreenSaver
mkdir -p "$work/bin"
ln -sf "$bin" "$work/bin/velstrade"
export PATH=$work/bin:$PATH

# The file the settings tool writes: preferences, then the programs list.
settings_file() {
    echo "# XScreenSaver Preferences File"
    echo "# Written by xscreensaver-settings $(xscreensaver --version 2>&1 | awk '{print $2; exit}') for $(id -un) on $(date)."
    echo "# https://www.jwz.org/xscreensaver/"
    echo
    printf 'timeout:\t1:00:00\ncycle:\t\t1:00:00\nlock:\t\tFalse\nlockTimeout:\t0:00:00\n'
    printf 'splash:\t\tFalse\nfade:\t\tFalse\nunfade:\t\tFalse\nverbose:\tFalse\n'
    printf 'mode:\t\trandom\nselected:\t-1\n\n'
    sed -n '/^\*programs:/,/[^\\]$/p' "$defaults" | sed 's/^\*programs:/programs:/'
    printf '\n\npointerHysteresis:\t10\n'
}

e2e_start_xvfb 1024x576

# The pids of the hacks the daemon forked after log line $1.
forked_since() {
    tail -n +"$(( $1 + 1 ))" "$log" | sed -n 's/.*forked "\(.*\)" in pid.*/\1/p' | grep -v '^xscreensaver-gl-visual$' || true
}
# Unblanks, and returns once the daemon has reaped the process that drew
# the blanking (xscreensaver-gfx, which fades back in first: 3 s by
# default, later under load), or after 30 s. Blanking again while it is
# still there makes the daemon launch nothing until it notices it gone,
# which can take it many seconds more.
unblank() {
    xscreensaver-command -deactivate >/dev/null 2>&1 || true
    for _ in $(seq 120); do
        sleep 0.25
        pgrep -P "$e2e_daemon" -f xscreensaver-gfx >/dev/null || return 0
    done
    echo "note: xscreensaver-gfx still there 30 s after unblanking"
}

fail=0
for start in fresh settings; do
    echo "=== starting from: $start"
    export HOME=$work/$start
    rm -rf "$HOME"
    mkdir -p "$HOME"
    rc=$HOME/.xscreensaver
    [ $start = settings ] && settings_file >"$rc" && cp "$rc" "$work/$start.before"
    log=$work/$start.log
    e2e_start_xscreensaver "$log"

    "$enable" || { echo "FAIL ($start): velstrade-enable exited $?"; fail=1; }
    mark=$(wc -l <"$log")
    xscreensaver-command -activate >/dev/null
    shown=0
    e2e_wait_for_picture "$work/$start.png" 60 || shown=1
    cat "$work/probe.txt"
    sleep 1
    launched=$(forked_since "$mark")
    unblank
    [ $shown -eq 0 ] || { echo "FAIL ($start): turned on, the blanked screen does not show the saver"; fail=1; }
    if [ "$(sort -u <<<"$launched")" != "velstrade --root" ]; then
        echo "FAIL ($start): turned on, the daemon launched: ${launched:-nothing}"; fail=1
    fi

    "$enable" --off || { echo "FAIL ($start): velstrade-enable --off exited $?"; fail=1; }
    mark=$(wc -l <"$log")
    xscreensaver-command -activate >/dev/null
    launched=
    for _ in $(seq 120); do  # until the daemon launches a hack (after its fade)
        sleep 0.25
        launched=$(forked_since "$mark")
        [ -n "$launched" ] && break
    done
    unblank
    [ -n "$launched" ] || { echo "FAIL ($start): turned off, blanking launched no hack at all"; fail=1; }
    if grep -q velstrade <<<"$launched"; then
        echo "FAIL ($start): turned off, the daemon still launched velstrade"; fail=1
    fi
    echo "turned off, blanking launched: ${launched:-nothing}"
    case $start in
        fresh) [ ! -e "$rc" ] || { echo "FAIL (fresh): turned off, ~/.xscreensaver is still there"; cat "$rc"; fail=1; } ;;
        settings) diff -u "$work/$start.before" "$rc" || { echo "FAIL (settings): turned off, ~/.xscreensaver differs from before"; fail=1; } ;;
    esac

    kill "$e2e_daemon"; wait "$e2e_daemon" 2>/dev/null || true
    e2e_daemon=
    # velstrade ends on the daemon's TERM with status 0, which the daemon
    # logs as "exited abnormally with status 0"; any other status, or a
    # signal, is a fault.
    if grep -Ei "abnormal|crash|core dumped|velstrade: " "$log" |
            grep -vq '(velstrade) exited abnormally with status 0$'; then
        echo "--- daemon log"; cat "$log"
        echo "FAIL ($start): the daemon's log shows a hack that failed"; fail=1
    fi
done
[ $fail -eq 0 ] && echo "ok: velstrade-enable turns the saver on and off, from a fresh account and from the settings tool's file"
exit $fail
