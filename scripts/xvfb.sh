# Sourced by the scripts, the locker tests and the package test: start_xvfb
# [SIZE] starts a private Xvfb (24-bit screen of SIZE, default 1600x900) on a
# display number the server picks itself (-displayfd), exports DISPLAY, its
# pid as XVFB_PID and the software renderer, and stops the server when the
# calling shell exits. The same start-up as the tests' harness
# (tests/support/SaverHarness.cpp): start-ups take turns on a lock of /tmp,
# because servers started side by side race for one number; the server is
# ours only when it holds the display's socket; its first connection must
# answer within 10 seconds. Needs flock, timeout and xdpyinfo.

# xvfb_holds_display PID NUMBER: whether process PID holds the socket of
# display NUMBER in the abstract namespace, where a name is bound once only.
xvfb_holds_display() {
    local name="@/tmp/.X11-unix/X$2" inodes=" " fd _ inode path
    while read -r _ _ _ _ _ _ inode path; do
        [ "$path" = "$name" ] && inodes+="socket:[$inode] "
    done </proc/net/unix
    for fd in /proc/"$1"/fd/*; do
        [[ "$inodes" == *" $(readlink "$fd" 2>/dev/null) "* ]] && return 0
    done
    return 1
}

# stop_xvfb: stops the server, if it still runs, and leaves the shell's exit
# status as it was: the calling script may have stopped the server itself.
stop_xvfb() {
    local status=$? i
    # A TERM that comes just before the server goes to sleep is seen only
    # when it wakes: it is sent again until the server goes, then KILL.
    for i in $(seq 25); do
        kill "$XVFB_PID" 2>/dev/null || break
        sleep 0.2
        case "$(cut -d' ' -f3 "/proc/$XVFB_PID/stat" 2>/dev/null)" in Z | "") break ;; esac
    done
    kill -9 "$XVFB_PID" 2>/dev/null || true
    wait "$XVFB_PID" 2>/dev/null || true
    return $status
}

# start_xvfb [SIZE]: up to three tries; says why a try failed.
start_xvfb() {
    local try
    for try in 1 2 3; do
        xvfb_try "${1:-1600x900}" && return 0
        echo "Xvfb, try $try: $XVFB_WHY" >&2
    done
    return 1
}

# xvfb_try SIZE: one start-up; XVFB_WHY says why it failed, when it did.
xvfb_try() {
    local size=$1 numfile number="" turn r w i
    # The server writes its number, once it is ready, into a file that is
    # gone from /tmp before the server starts.
    numfile=$(mktemp)
    exec {w}>"$numfile" {r}<"$numfile"
    rm -f "$numfile"
    exec {turn}</tmp
    flock "$turn"
    Xvfb -displayfd "$w" -screen 0 "${size}x24" -nolisten tcp -noreset {turn}<&- {r}<&- 2>/dev/null &
    XVFB_PID=$!
    exec {w}>&-
    trap stop_xvfb EXIT
    for i in $(seq 400); do
        read -r number <&"$r" && break
        kill -0 "$XVFB_PID" 2>/dev/null || break
        sleep 0.05
    done
    exec {turn}<&- {r}<&-
    XVFB_WHY=
    if [ -z "$number" ]; then
        XVFB_WHY="it named no display"
    elif ! xvfb_holds_display "$XVFB_PID" "$number"; then
        XVFB_WHY="display :$number is not its own"
    elif ! timeout 10 xdpyinfo -display ":$number" >/dev/null 2>&1; then
        XVFB_WHY="display :$number did not answer within 10 s"
    fi
    if [ -n "$XVFB_WHY" ]; then
        kill "$XVFB_PID" 2>/dev/null
        wait "$XVFB_PID" 2>/dev/null
        return 1
    fi
    export DISPLAY=":$number" XVFB_PID
    export GALLIUM_DRIVER=llvmpipe LIBGL_ALWAYS_SOFTWARE=1
}
