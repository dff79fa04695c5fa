# Sourced by the end-to-end scripts (xscreensaver_e2e.sh, xsecurelock_e2e.sh,
# enable_e2e.sh, wayland_e2e.sh) from the folder the script runs in. The lockers launch no hacks as root, so
# as root a script re-runs itself as the unprivileged user velstrade-e2e
# (scripts/test.sh creates it), on copies of the binaries, of itself, of this
# file and of scripts/xvfb.sh in a fresh directory under /tmp, removed after.
# Outside CI a missing locker or user skips the test (77); in CI it fails it.
e2e_user=velstrade-e2e

# e2e_require COMMAND: the locker must be installed.
e2e_require() {
    command -v "$1" >/dev/null && return 0
    echo "$1 is not installed (scripts/install-deps.sh installs it)"
    [ "${CI:-}" = true ] && exit 1
    exit 77
}

# e2e_as_user SCRIPT BINARY PROBE [FILE] [-- CASE...]: as root, runs SCRIPT
# again as the e2e user, on copies, as SCRIPT BINARY PROBE WORKDIR [FILE]
# [CASE...], and exits with its status; returns when already that user, or
# not root.
e2e_as_user() {
    local script=$1 bin=$2 probe=$3 extra= work here name
    shift 3
    if [ $# -gt 0 ] && [ "$1" != -- ]; then extra=$1; shift; fi
    [ "${1:-}" = -- ] && shift
    local cases=("$@")
    [ "$(id -u)" -eq 0 ] && [ -z "${E2E_AS_USER:-}" ] || return 0
    if ! id "$e2e_user" >/dev/null 2>&1; then
        echo "user $e2e_user is missing (scripts/test.sh creates it)"
        [ "${CI:-}" = true ] && exit 1
        exit 77
    fi
    # The user may not reach into root's checkout: give it copies of its own.
    work=$(mktemp -d /tmp/velstrade-e2e.XXXXXX)
    # Removed however this ends: passed, failed, or stopped by a signal.
    E2E_WORK=$work
    trap 'rm -rf "$E2E_WORK"' EXIT
    trap 'exit 143' TERM
    trap 'exit 130' INT
    here=$(dirname "$(realpath "$script")")
    name=$(basename "$script")
    cp "$bin" "$work/velstrade"
    cp "$probe" "$work/screen_probe"
    cp "$script" "$work/$name"
    cp "$here/e2e_common.sh" "$work/e2e_common.sh"
    if [ -f "$here/xvfb.sh" ]; then cp "$here/xvfb.sh" "$work/xvfb.sh"; else cp "$here/../../scripts/xvfb.sh" "$work/xvfb.sh"; fi
    local more=()
    if [ -n "$extra" ]; then cp "$extra" "$work/"; more=("$work/$(basename "$extra")"); fi
    chown -R "$e2e_user" "$work"
    chmod 755 "$work"
    local status=0
    runuser -u "$e2e_user" -- env E2E_AS_USER=1 PATH="$PATH" CI="${CI:-}" TMPDIR=/tmp \
        "$work/$name" "$work/velstrade" "$work/screen_probe" "$work" "${more[@]}" "${cases[@]}" || status=$?
    rm -rf "$work"
    exit $status
}

# The daemon or locker the script started (a pid), ended at exit.
e2e_daemon=

# e2e_start_xvfb SIZE: a private Xvfb (scripts/xvfb.sh). At exit e2e_stop
# ends the daemon, then runs the script's e2e_stop_more if it has one, then
# stops the server.
e2e_start_xvfb() {
    local here
    here=$(dirname "$(realpath "$0")")
    if [ -f "$here/xvfb.sh" ]; then . "$here/xvfb.sh"; else . "$here/../../scripts/xvfb.sh"; fi
    start_xvfb "$1" >/dev/null  # Xvfb must not hold our stdout open
    trap e2e_stop EXIT
}

e2e_stop() {
    set +e
    [ -n "$e2e_daemon" ] && kill "$e2e_daemon" 2>/dev/null && wait "$e2e_daemon" 2>/dev/null
    declare -F e2e_stop_more >/dev/null && e2e_stop_more
    kill "$XVFB_PID" 2>/dev/null
    wait "$XVFB_PID" 2>/dev/null
    return 0
}

# e2e_start_xscreensaver LOG: the XScreenSaver daemon (e2e_daemon), verbose,
# logging to LOG; returns once it answers, or after 10 s.
e2e_start_xscreensaver() {
    xscreensaver --no-splash --verbose --log "$1" &
    e2e_daemon=$!
    for _ in $(seq 100); do
        xscreensaver-command -version >/dev/null 2>&1 && return 0
        sleep 0.1
    done
}

# e2e_wait_for_picture SHOT TRIES [PID]: every quarter of a second, up to
# TRIES times, takes a screenshot to SHOT with $probe until it shows the
# saver's picture (status 0); gives up early when process PID has ended.
# The last try's output is in $work/probe.txt.
e2e_wait_for_picture() {
    for _ in $(seq "$2"); do
        sleep 0.25
        [ -z "${3:-}" ] || kill -0 "$3" 2>/dev/null || return 1
        "$probe" "$1" >"$work/probe.txt" 2>&1 && return 0
    done
    return 1
}

# e2e_ended_by_input PID SAID BEFORE WHAT BOUND_MS: after WHAT was handed to
# a virtual_input whose lines are in SAID (BEFORE lines "done" till then),
# whether the saver PID ended within BOUND_MS of the compositor taking it
# (the device's round trip done) to its own end (its main thread a zombie),
# polled every millisecond for 5 s at most. Says how long it took; the
# caller reaps PID.
e2e_ended_by_input() {
    local pid=$1 said=$2 before=$3 what=$4 bound_ms=$5 taken= ended= state
    for _ in $(seq 5000); do
        [ -n "$taken" ] || [ "$(grep -cx done "$said" || true)" -le "$before" ] || taken=$(date +%s%N)
        state=$(sed 's/.*) \(.\).*/\1/' "/proc/$pid/stat" 2>/dev/null) || state=Z
        [ "$state" = Z ] && { ended=$(date +%s%N); break; }
        sleep 0.001
    done
    [ -n "$ended" ] || { echo "the overlay did not end at a $what"; return 1; }
    [ -n "$taken" ] || taken=$ended  # it ended before the device heard back
    local end_ms=$(( (ended - taken) / 1000000 ))
    echo "ended $end_ms ms after the compositor took the $what"
    [ "$end_ms" -le "$bound_ms" ] || { echo "the overlay took $end_ms ms to end at a $what"; return 1; }
}
