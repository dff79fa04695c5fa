#!/usr/bin/env bash
# End to end under xsecurelock: xsecurelock_e2e.sh BINARY PROBE WORKDIR. On a
# private Xvfb it locks the screen the way the README tells users to,
#   XSECURELOCK_SAVER=saver_xscreensaver XSECURELOCK_XSCREENSAVER_PATH=<hacks> xsecurelock
# with BINARY as <hacks>/velstrade and a ~/.xscreensaver whose only program
# is "GL: velstrade --root". It checks that the locked screen shows the
# saver's picture (PROBE), that the saver runs from the hack folder, that
# ending the locker (TERM) ends the saver too, and that no saver fault shows
# in the locker's output. As root this re-runs itself as the unprivileged
# user velstrade-e2e (scripts/test.sh creates it), on copies of the binaries
# in a fresh directory under /tmp.
set -euo pipefail
bin=$(realpath "$1")
probe=$(realpath "$2")
work=$(realpath -m "$3")  # the locker may run its hacks from another folder
. "$(dirname "$(realpath "$0")")/e2e_common.sh"
e2e_require xsecurelock
e2e_as_user "$0" "$bin" "$probe"

mkdir -p "$work/home" "$work/hacks"
export HOME=$work/home
hack=$work/hacks/velstrade
cp "$bin" "$hack"
log=$work/xsecurelock.log
shot=$work/locked.png
cat >"$HOME/.xscreensaver" <<CONF
mode:       one
selected:   0
programs:   GL: velstrade --root \n
CONF

# The saver processes: those running the hack folder's copy of the binary.
saver_pids() {
    local p
    for p in /proc/[0-9]*; do
        [ "$(readlink "$p/exe" 2>/dev/null)" = "$hack" ] && echo "${p#/proc/}"
    done
    return 0
}

e2e_start_xvfb 1024x576
e2e_stop_more() {
    local p
    for p in $(saver_pids); do kill -KILL "$p" 2>/dev/null; done
}

XSECURELOCK_SAVER=saver_xscreensaver XSECURELOCK_XSCREENSAVER_PATH=$work/hacks \
    xsecurelock >"$log" 2>&1 &
e2e_daemon=$!  # the locker

fail=0
status=0
e2e_wait_for_picture "$shot" 60 "$e2e_daemon" || status=1
cat "$work/probe.txt"
[ $status -eq 0 ] || { echo "FAIL: the saver's picture is not on the locked screen ($shot)"; fail=1; }
sleep 1  # let the saver run a little longer before ending the locker
running=$(saver_pids)
[ -n "$running" ] || { echo "FAIL: no velstrade from $work/hacks runs under the locker"; fail=1; }
if kill -0 "$e2e_daemon" 2>/dev/null; then
    kill -TERM "$e2e_daemon"
    for _ in $(seq 50); do kill -0 "$e2e_daemon" 2>/dev/null || break; sleep 0.1; done
    if kill -0 "$e2e_daemon" 2>/dev/null; then
        echo "FAIL: xsecurelock is still running 5 s after TERM"; fail=1
    else
        wait "$e2e_daemon" 2>/dev/null || true
        e2e_daemon=
    fi
else
    echo "FAIL: xsecurelock ended by itself"; fail=1
    e2e_daemon=
fi
left=
for _ in $(seq 30); do
    left=$(saver_pids)
    [ -z "$left" ] && break
    sleep 0.1
done
[ -z "$left" ] || { echo "FAIL: velstrade still runs after the locker ended: pid $left"; fail=1; }

echo "--- locker output"
cat "$log"
if grep -Eq "Screen saver failed|No saver selected|^velstrade: " "$log"; then
    echo "FAIL: the locker's output shows a saver fault"
    fail=1
fi
[ $fail -eq 0 ] && echo "ok: locked screen shows the saver (pid $running), which ended with the locker; screenshot at $shot"
exit $fail
