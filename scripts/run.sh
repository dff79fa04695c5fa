#!/usr/bin/env bash
# The README's run command: installs what is missing, builds the saver, and
# shows it in a window when a display is there. With no display it starts a
# private Xvfb, runs the saver for a few seconds, saves the last frame as a
# PNG and prints where. Extra arguments go to the saver (e.g. -fps, -db).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
"$root/scripts/install-deps.sh"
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
"$saver" --screenshot "$shot" "$@" &
pid=$!
sleep 5
kill -TERM "$pid"
wait "$pid"
echo "screenshot of the last frame: $shot"
