#!/usr/bin/env bash
# The README's run command: installs what building and running need
# (install-deps.sh run), builds the saver, and shows it in a window when a
# display is there. With no display it starts a private Xvfb, runs the saver
# for five seconds (or until it ends by itself, with --frames say), saves the
# last frame as a PNG and prints where. Extra arguments go to the saver (e.g.
# -fps, -db). The exit status is the saver's: 2 for a bad option, say.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
"$root/scripts/install-deps.sh" run
cmake --preset run >/dev/null
cmake --build --preset run
saver=build/run/host/velstrade

if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
    echo "velstrade in a window on $DISPLAY: close it, or press q or Escape, to end it"
    exec "$saver" "$@"
fi

. "$root/scripts/xvfb.sh"
start_xvfb 1600x900
shot=${VELSTRADE_SCREENSHOT:-$root/build/run/velstrade.png}
echo "no display: running velstrade for 5 seconds on a private Xvfb ($DISPLAY)"
start=$(date +%s)
"$saver" --screenshot "$shot" "$@" &
pid=$!
# The shell reaps the saver as soon as it ends: then it is gone for kill -0.
ended=false
for _ in $(seq 50); do
    sleep 0.1
    kill -0 "$pid" 2>/dev/null || { ended=true; break; }
done
$ended || kill -TERM "$pid" 2>/dev/null || ended=true
status=0
wait "$pid" || status=$?
if $ended; then
    echo "velstrade ended by itself after $(( $(date +%s) - start )) s, with exit status $status"
fi
# A screenshot from this run, not one an earlier run left there.
if [ -f "$shot" ] && [ "$(stat -c %Y "$shot")" -ge "$start" ]; then
    echo "screenshot of the last frame: $shot"
else
    echo "no screenshot written ($shot)"
fi
exit $status
