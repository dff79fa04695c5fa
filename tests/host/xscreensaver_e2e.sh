#!/usr/bin/env bash
# End to end under the real XScreenSaver daemon: xscreensaver_e2e.sh BINARY
# PROBE WORKDIR. On a private Xvfb, with a ~/.xscreensaver whose only program
# is "GL: BINARY --root", it starts the daemon, blanks the screen, takes a
# screenshot of the blanked screen (PROBE checks the saver's picture is on
# it), checks the daemon's log for the hack starting and never crashing, and
# that unblanking ends the hack.
# The daemon launches no hacks as root: as root this re-runs itself as the
# unprivileged user velstrade-e2e (scripts/test.sh creates it), on copies of
# the binaries in a fresh directory under /tmp.
set -euo pipefail
bin=$(realpath "$1")
probe=$(realpath "$2")
work=$(realpath -m "$3")  # the locker may run its hacks from another folder
. "$(dirname "$(realpath "$0")")/e2e_common.sh"
e2e_require xscreensaver
e2e_as_user "$0" "$bin" "$probe"

mkdir -p "$work/home"
export HOME=$work/home
log=$work/xscreensaver.log
shot=$work/blanked.png
cat >"$HOME/.xscreensaver" <<CONF
timeout:    1:00:00
lock:       False
fade:       False
unfade:     False
splash:     False
mode:       one
selected:   0
programs:   GL: $bin --root \n
CONF

e2e_start_xvfb 1024x576
e2e_start_xscreensaver "$log"
xscreensaver-command -activate >/dev/null

status=0
e2e_wait_for_picture "$shot" 40 || status=1
cat "$work/probe.txt"
sleep 1  # let the hack run a little longer before reading the log
xscreensaver-command -deactivate >/dev/null 2>&1 || true
# Unblanking ends the hack: none of the processes the daemon forked for it
# may outlive 3 s after the daemon's graphics process says it kills it (or
# has exited). That process takes the daemon's TERM now and then seconds
# late (4 s after the unblank, in about 1 run in 20), which is not
# the hack's to answer for, so the wait for its word is long.
for _ in $(seq 150); do
    grep -Eq "killing pid [0-9]+ \(.*velstrade\)|xscreensaver-gfx exited" "$log" && break
    sleep 0.1
done
forked=$(sed -n 's/.*forked ".*velstrade --root" in pid \([0-9][0-9]*\).*/\1/p' "$log")
left=
for _ in $(seq 30); do
    left=
    for p in $forked; do [ "$(readlink "/proc/$p/exe" 2>/dev/null)" = "$bin" ] && left="$left $p"; done
    [ -z "$left" ] && break
    sleep 0.1
done

echo "--- daemon log"
cat "$log"
fail=0
[ $status -eq 0 ] || { echo "FAIL: the saver's picture is not on the blanked screen ($shot)"; fail=1; }
grep -q "velstrade" "$log" || { echo "FAIL: the daemon never launched velstrade"; fail=1; }
if [ -n "$left" ]; then
    echo "FAIL: velstrade still runs after the daemon unblanked: pid$left"
    fail=1
    for p in $left; do kill -KILL "$p" 2>/dev/null; done
fi
if grep -Eiq "crash|abnormal|core dumped|signal [0-9]|terminated with signal|Couldn't initialize|velstrade: " "$log"; then
    echo "FAIL: the log shows a crash or a fault"
    fail=1
fi
# With xscreensaver-gl installed (the package recommends it) the daemon finds
# a GL visual for "GL:" hacks.
if grep -q "did not report a GL visual" "$log" || ! grep -q "xscreensaver-gl-visual: GL visual is" "$log"; then
    echo "FAIL: the daemon found no GL visual (is xscreensaver-gl installed?)"
    fail=1
fi
[ $fail -eq 0 ] && echo "ok: blanked screen shows the saver; screenshot at $shot"
exit $fail
