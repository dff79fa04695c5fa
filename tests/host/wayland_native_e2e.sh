#!/usr/bin/env bash
# The saver drawing natively on a Wayland compositor: wayland_native_e2e.sh
# BINARY PROBE WORKDIR VIRTUAL_INPUT [CASE...]. Each case starts a headless
# sway of its own (no screen, the software renderer, Xwayland for the X
# windows some cases put there) with one output HEADLESS-1 of 1024x576, and a
# keyboard and a pointer on its seat (VIRTUAL_INPUT) before the saver starts,
# as a desktop's devices are there before it; adds a second output of 800x450
# beside it when the case wants it (swaymsg create_output), runs BINARY -root
# there and checks what grim captures of each output (PROBE --check: the
# saver's whole plane), what --stats says of each view, and the exit status.
# The cases, one table:
#   two_outputs         a view on each output, each showing the whole plane
#   over_the_wallpaper  with a wallpaper drawn (swaybg), the background shows
#                       above it
#   output_added        an output added mid-run gets a view; the first one
#                       draws on, not made again
#   named_output_waits  -output names an output not there yet: one line, and
#                       the saver draws once it comes
#   outputs_come_back   every output taken away (disabled): the background
#                       runs on, asleep; one back, it draws there; one
#                       unplugged and a new one made, it draws on that
#   no_output_at_start  started with every output taken away: one line, and
#                       it draws on the first that comes
#   named_output_returns -output's output taken away: the saver waits,
#                       drawing on no other, and draws on it once it is back
#                       (these three skip where sway cannot take a headless
#                       output away: 1.7)
#   covered             a fullscreen window on one output: its view's unseen
#                       time grows while the other draws on (its picture
#                       changes); with both
#                       covered the saver sleeps, and TERM ends it in time
#   handed_over_socket  started through WAYLAND_SOCKET with the lock screen's
#                       SWAYLOCK_PLUGIN_OUTPUT_NAME: one view, on that output
#   overlay_key         --layer overlay draws on while no input comes, and
#                       ends with status 0 at a key of the keyboard made
#                       before it
#   overlay_motion      ... at a motion of the pointer made before it
#   overlay_button      ... at a click of that pointer
#   overlay_other_seat  ... at a key on a second seat's keyboard
#   overlay_seat_added  ... at input on a seat added while it runs
#   overlay_replaced    ... at a key of a keyboard that came after the first
#                       devices went (the seat's capabilities gone and back)
#   no_x_display        without DISPLAY: the saver draws, text and all, and
#                       TERM ends it with status 0
#   connection_faults   no XDG_RUNTIME_DIR, a WAYLAND_SOCKET that is no
#                       number, one that is no open socket: each one line
#                       naming it, and status 1
#   xwayland_gone       Xwayland (started by an X client) going away mid-run
#                       leaves the status 0
#   compositor_gone     the compositor going away: one line and status 1,
#                       and --stats says the frames, world and pacing so far
#   x11_identity        the grim capture and --screenshot after N frames,
#                       with no DISPLAY, equal the X11 form's --screenshot
#                       (on Xvfb) of a window of the output's size, pixel
#                       for pixel, text included
#   sizes_identity      the same at other output sizes, one after another
#                       (a line along a pixel edge once fell on the other
#                       side of it in the Wayland form's framebuffer)
#   scales_identity     at output scales 1.25, 1.5 and 2 the compositor's
#                       capture equals the X11 form at the output's pixels
#   two_sizes_identity  two outputs of different sizes, at scales 1, 1.5 and
#                       1.25: each capture equals its part of the X11 form's
#                       screenshot on two monitors of those pixels, and the
#                       saver's --screenshot equals the whole of it, each
#                       output placed where its pixels lie
#   damage_identity     --screenshot with damage redraw equals --full-redraw
#                       after 1, 2, 30 and 90 frames
# The compositor's runtime folder is a private one, removed after. As root
# this re-runs itself as the unprivileged user velstrade-e2e. Outside CI a
# missing sway, Xwayland or grim skips it (77); in CI it fails it.
set -euo pipefail
bin=$(realpath "$1")
probe=$(realpath "$2")
work=$(realpath -m "$3")
virtual_input=$(realpath "$4")
shift 4
here=$(dirname "$(realpath "$0")")
. "$here/e2e_common.sh"
for tool in sway swaybg Xwayland grim swaymsg xlogo Xvfb xrandr; do e2e_require "$tool"; done
e2e_as_user "$0" "$bin" "$probe" "$virtual_input" -- "$@"

mkdir -p "$work/home"
export HOME=$work/home
# How long a stop may take: 100 ms, as XScreenSaver waits before it kills a
# hack; the sanitizer build gets headroom, since LeakSanitizer scans the
# whole heap at exit, which alone takes 50-150 ms.
stop_bound_ms=100
grep -qa 'AddressSanitizer' "$bin" && stop_bound_ms=600
runtime=$(mktemp -d "${TMPDIR:-/tmp}/velstrade-wayland.XXXXXX")
chmod 700 "$runtime"
sway_pid= saver= wayland= display= swaysock=
declare -A input_pid=() input_pipe=()
cleanup() {
    set +e
    stop_saver
    stop_inputs
    stop_sway
    rm -rf "$runtime"
    return 0
}
trap cleanup EXIT
# A time limit's TERM or a ^C still cleans up: the compositor, the devices,
# the runtime folder.
trap 'exit 143' TERM
trap 'exit 130' INT

# start_sway CASE: a fresh compositor for the case, its Wayland and X
# display names in $wayland and $display, its IPC socket in $swaysock.
start_sway() {
    local case=$1
    cat >"$work/$case.sway" <<CONF
xwayland enable
output HEADLESS-1 resolution 1024x576 position 0 0
default_border none
default_floating_border none
for_window [class="XLogo"] fullscreen enable
exec sh -c 'echo "\$WAYLAND_DISPLAY \$DISPLAY \$SWAYSOCK" >"$work/$case.display.part" && mv "$work/$case.display.part" "$work/$case.display"'
CONF
    rm -f "$work/$case.display"
    env -u DISPLAY -u WAYLAND_DISPLAY XDG_RUNTIME_DIR="$runtime" WLR_BACKENDS=headless \
        WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman sway --config "$work/$case.sway" >"$work/$case.sway.log" 2>&1 &
    sway_pid=$!
    for _ in $(seq 100); do
        [ -s "$work/$case.display" ] && break
        kill -0 "$sway_pid" 2>/dev/null || break
        sleep 0.1
    done
    [ -s "$work/$case.display" ] || { tail -n 20 "$work/$case.sway.log"; echo "sway did not start"; return 1; }
    read -r wayland display swaysock <"$work/$case.display"
}

stop_sway() {
    [ -n "$sway_pid" ] || return 0
    kill "$sway_pid" 2>/dev/null || true
    wait "$sway_pid" 2>/dev/null || true
    sway_pid=
}

stop_saver() {
    [ -n "$saver" ] || return 0
    kill "$saver" 2>/dev/null || true
    wait "$saver" 2>/dev/null || true
    saver=
}

# on_sway COMMAND...: COMMAND as a client of the case's compositor; a simple
# command, so that in the background $! is COMMAND's own pid.
on_sway() { env XDG_RUNTIME_DIR="$runtime" WAYLAND_DISPLAY="$wayland" DISPLAY="$display" LIBGL_ALWAYS_SOFTWARE=1 "$@"; }
sway_msg() { SWAYSOCK=$swaysock on_sway swaymsg "$@" >/dev/null; }

# start_input NAME [SEAT]: a keyboard and a pointer on SEAT (the first
# seat, seat0, when not named), kept by a virtual_input that reads what to do
# from a named pipe; returns once the compositor has them. The pipe is
# opened only for each line written, so no other process holds it.
start_input() {
    local name=$1 seat=${2:-} said=$work/$case.$1.input pipe=$work/$case.$1.pipe
    rm -f "$pipe"
    mkfifo "$pipe"
    input_pipe[$name]=$pipe
    on_sway "$virtual_input" ${seat:+--seat "$seat"} "$pipe" >"$said" 2>&1 &
    input_pid[$name]=$!
    for _ in $(seq 100); do
        grep -qx ready "$said" && return 0
        kill -0 "${input_pid[$name]}" 2>/dev/null || break
        sleep 0.1
    done
    cat "$said"
    echo "no keyboard and pointer $name"
    return 1
}

# tell_input NAME LINE: LINE to NAME's virtual_input, given up after 5 s
# (when it has ended, nobody reads the pipe).
tell_input() { timeout 5 sh -c 'echo "$2" >"$1"' sh "${input_pipe[$1]}" "$2"; }

# send_input NAME WHAT: key, motion or button from NAME's devices; returns
# once the compositor has it.
send_input() {
    local said=$work/$case.$1.input before
    before=$(grep -cx done "$said" || true)
    tell_input "$1" "$2" || { cat "$said"; echo "$1 took no $2"; return 1; }
    for _ in $(seq 100); do
        [ "$(grep -cx done "$said" || true)" -gt "$before" ] && return 0
        sleep 0.05
    done
    cat "$said"
    echo "the compositor did not take the $2 of $1"
    return 1
}

# stop_inputs: every virtual_input ends, its devices with it.
stop_inputs() {
    local name
    for name in "${!input_pid[@]}"; do
        tell_input "$name" quit || kill "${input_pid[$name]}" 2>/dev/null
        wait "${input_pid[$name]}" 2>/dev/null || true
        rm -f "${input_pipe[$name]}"
    done
    input_pid=()
    input_pipe=()
}

# second_output: HEADLESS-2, 800x450, right of the first.
second_output() {
    sway_msg create_output
    sway_msg output HEADLESS-2 resolution 800x450 position 1024 0
}

# run_saver CASE ARGS...: the saver in the background, stdout and stderr in
# $work/CASE.out and CASE.err.
run_saver() {
    local case=$1
    shift
    env XDG_RUNTIME_DIR="$runtime" WAYLAND_DISPLAY="$wayland" DISPLAY="$display" LIBGL_ALWAYS_SOFTWARE=1 \
        "$bin" "$@" >"$work/$case.out" 2>"$work/$case.err" &
    saver=$!
}

# shows OUTPUT CASE: whether grim finds the saver's picture on OUTPUT within
# 15 s.
shows() {
    local output=$1 case=$2
    for _ in $(seq 60); do
        kill -0 "$saver" 2>/dev/null || return 1
        if on_sway grim -o "$output" "$work/$case.$output.png" 2>/dev/null &&
            "$probe" --check "$work/$case.$output.png" >"$work/$case.probe" 2>&1; then
            return 0
        fi
        sleep 0.25
    done
    cat "$work/$case.probe" 2>/dev/null
    return 1
}

# end_saver: TERM, and the exit status must be 0.
end_saver() {
    kill -TERM "$saver"
    end_saver_reaped
}

# end_saver_reaped: waits for the saver a TERM was sent to; its status 0.
end_saver_reaped() {
    local status=0
    wait "$saver" || status=$?
    saver=
    [ $status -eq 0 ] || { echo "velstrade exited $status on TERM"; return 1; }
}

# unseen CASE N: view N's unseen seconds from --stats.
unseen() { sed -n "s/^view $2 unseen: \([0-9.]*\) s$/\1/p" "$work/$1.out"; }
# frames_of CASE N: view N's frames from --stats.
frames_of() { sed -n "s/^view $2: \([0-9]*\) frames.*/\1/p" "$work/$1.out"; }
# cpu_ticks PID: user and system clock ticks so far.
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
# above A B: A > B, as decimals.
above() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a > b) }'; }

case_two_outputs() {
    second_output
    run_saver two_outputs -root --stats
    shows HEADLESS-1 two_outputs || { echo "no picture on HEADLESS-1"; return 1; }
    shows HEADLESS-2 two_outputs || { echo "no picture on HEADLESS-2"; return 1; }
    end_saver
    grep -q '^view 1: [1-9][0-9]* frames, 1024x576, paced by the compositor' "$work/two_outputs.out" &&
        grep -q '^view 2: [1-9][0-9]* frames, 800x450, paced by the compositor' "$work/two_outputs.out" ||
        { echo "--stats does not give both views"; return 1; }
}

case_over_the_wallpaper() {
    # A wallpaper of one colour, as a desktop's "output * bg" draws one: the
    # saver's background must show above it.
    sway_msg output HEADLESS-1 bg '#ff00ff' solid_color
    run_saver over_the_wallpaper -root
    shows HEADLESS-1 over_the_wallpaper || { echo "the saver is not seen over the wallpaper"; return 1; }
    pgrep -u "$(id -u)" -x swaybg >/dev/null || { echo "no wallpaper was drawn"; return 1; }
    end_saver
}

case_output_added() {
    run_saver output_added -root --stats
    shows HEADLESS-1 output_added || { echo "no picture on HEADLESS-1"; return 1; }
    second_output
    shows HEADLESS-2 output_added || { echo "the added output shows no picture"; return 1; }
    end_saver
    grep -q '^view 2: [1-9][0-9]* frames, 800x450' "$work/output_added.out" ||
        { echo "--stats has no view on the added output"; return 1; }
    # The first view drew on: not made again, one world built per view.
    grep -q '^worlds built: 2$' "$work/output_added.out" || { echo "the first view was made again"; return 1; }
}

case_named_output_waits() {
    # -output names one not there yet: the saver says so and waits for it.
    run_saver named_output_waits -root -output HEADLESS-2
    sleep 1
    kill -0 "$saver" 2>/dev/null || { echo "the saver did not wait for HEADLESS-2"; return 1; }
    grep -q 'no output HEADLESS-2 yet (it has HEADLESS-1): waiting for it' "$work/named_output_waits.err" ||
        { echo "no line saying it waits"; return 1; }
    second_output
    shows HEADLESS-2 named_output_waits || { echo "no picture on HEADLESS-2 once it came"; return 1; }
    end_saver
}

# active OUTPUT: whether sway has OUTPUT in its layout.
active() {
    SWAYSOCK=$swaysock on_sway swaymsg -t get_outputs -r |
        tr -d ' \n' | grep -q "\"name\":\"$1\",[^{}]*\"active\":true"
}

# takes_away OUTPUT: OUTPUT disabled, out of the layout as a monitor turned
# off is, its wl_output gone; 77 where this sway keeps it (1.7 keeps a
# headless output on whatever it is told).
takes_away() {
    sway_msg output "$1" disable
    for _ in $(seq 20); do
        active "$1" || return 0
        sleep 0.1
    done
    echo "skip: $(sway --version) keeps a headless output it is told to disable"
    return 77
}

# draws_on OUTPUT CASE: the saver's picture on OUTPUT, and a new one there
# half a second later: frames come, not a picture left behind.
draws_on() {
    shows "$1" "$2" || return 1
    cp "$work/$2.$1.png" "$work/$2.$1.before.png"
    sleep 0.5
    on_sway grim -o "$1" "$work/$2.$1.png" || return 1
    ! "$probe" --same "$work/$2.$1.before.png" "$work/$2.$1.png" >/dev/null
}

case_outputs_come_back() {
    second_output
    run_saver outputs_come_back -root --stats
    draws_on HEADLESS-1 outputs_come_back && draws_on HEADLESS-2 outputs_come_back ||
        { echo "no picture on both outputs"; return 1; }
    # Every output goes: the background waits, asleep, for one to come.
    takes_away HEADLESS-2 || return
    takes_away HEADLESS-1 || return
    sleep 0.5
    local before after
    before=$(cpu_ticks "$saver")
    sleep 2
    after=$(cpu_ticks "$saver")
    kill -0 "$saver" 2>/dev/null || { echo "the saver ended when every output went"; return 1; }
    above 10 "$((after - before))" || { echo "the saver kept working with no output"; return 1; }
    # One comes back: drawn on again.
    sway_msg output HEADLESS-2 enable
    draws_on HEADLESS-2 outputs_come_back || { echo "no picture on HEADLESS-2 once it came back"; return 1; }
    # Unplugged, where sway can (1.8 on), and a new output made: drawn on.
    if sway_msg output HEADLESS-2 unplug 2>/dev/null; then
        sleep 0.5
        sway_msg create_output
        local made
        made=$(SWAYSOCK=$swaysock on_sway swaymsg -t get_outputs -r | tr -d ' \n' |
            grep -o '"name":"HEADLESS-[0-9]*","[^{}]*"active":true' | grep -o 'HEADLESS-[0-9]*' | head -n 1)
        [ -n "$made" ] || { echo "no new output made"; return 1; }
        draws_on "$made" outputs_come_back || { echo "no picture on $made, made after HEADLESS-2 was unplugged"; return 1; }
    fi
    end_saver
}

case_no_output_at_start() {
    # Started with no output in the layout: one line, and the saver waits
    # for one, then draws there.
    takes_away HEADLESS-1 || return
    run_saver no_output_at_start -root
    sleep 1
    kill -0 "$saver" 2>/dev/null || { echo "the saver did not wait for an output"; return 1; }
    grep -q 'the Wayland compositor has no output to draw on yet: waiting for one' "$work/no_output_at_start.err" ||
        { echo "no line saying it waits"; return 1; }
    sway_msg output HEADLESS-1 enable
    draws_on HEADLESS-1 no_output_at_start || { echo "no picture on HEADLESS-1 once it came"; return 1; }
    end_saver
}

case_named_output_returns() {
    # -output HEADLESS-2: it goes, the saver waits for it, drawing on no
    # other, and draws on it once it is back.
    second_output
    run_saver named_output_returns -root -output HEADLESS-2
    draws_on HEADLESS-2 named_output_returns || { echo "no picture on HEADLESS-2"; return 1; }
    takes_away HEADLESS-2 || return
    sway_msg create_output
    sleep 1
    kill -0 "$saver" 2>/dev/null || { echo "the saver ended when HEADLESS-2 went"; return 1; }
    local other
    for other in HEADLESS-1 HEADLESS-3; do
        on_sway grim -o "$other" "$work/named_output_returns.$other.png" || { echo "no capture of $other"; return 1; }
        if "$probe" --check "$work/named_output_returns.$other.png" >/dev/null; then
            echo "the saver drew on $other while HEADLESS-2 was away"
            return 1
        fi
    done
    sway_msg output HEADLESS-2 enable
    draws_on HEADLESS-2 named_output_returns || { echo "no picture on HEADLESS-2 once it came back"; return 1; }
    end_saver
}

case_covered() {
    second_output
    run_saver covered -root --stats
    shows HEADLESS-1 covered && shows HEADLESS-2 covered || { echo "no picture on both outputs"; return 1; }
    # A fullscreen X window on the second output, then on the first.
    sway_msg focus output HEADLESS-2
    env DISPLAY="$display" xlogo &
    local logo2=$!
    sleep 3
    # The other output draws on: its picture changes.
    on_sway grim -o HEADLESS-1 "$work/covered.before.png" && sleep 0.5 &&
        on_sway grim -o HEADLESS-1 "$work/covered.after.png" || { echo "grim failed"; return 1; }
    if "$probe" --same "$work/covered.before.png" "$work/covered.after.png"; then
        echo "the output left uncovered stopped drawing"
        return 1
    fi
    sway_msg focus output HEADLESS-1
    env DISPLAY="$display" xlogo &
    local logo1=$!
    sleep 1.5
    # Both covered: no frame, so next to no CPU over two seconds.
    local before after
    before=$(cpu_ticks "$saver")
    sleep 2
    after=$(cpu_ticks "$saver")
    local start end state
    start=$(date +%s%N)
    kill -TERM "$saver"
    # The saver's own end: its main thread gone (a zombie), as the C++
    # harness's Saver::endedAt; the reaping waits for the GL driver's
    # nice-19 shader-cache thread to run once more.
    for _ in $(seq 10000); do
        state=$(sed 's/.*) \(.\).*/\1/' "/proc/$saver/stat" 2>/dev/null) || break
        [ "$state" = Z ] && break
        sleep 0.001
    done
    end=$(date +%s%N)
    end_saver_reaped
    kill "$logo1" "$logo2" 2>/dev/null
    wait "$logo1" "$logo2" 2>/dev/null || true
    local stop_ms=$(( (end - start) / 1000000 )) u1 u2
    u1=$(unseen covered 1)
    u2=$(unseen covered 2)
    echo "covered: view 1 unseen $u1 s, view 2 unseen $u2 s, $((after - before)) CPU ticks in 2 s covered, stop in $stop_ms ms"
    above "$u2" 4 || { echo "the covered output's view was not unseen"; return 1; }
    above "$u2" "$u1" || { echo "the output covered first was not unseen longer"; return 1; }
    above 10 "$((after - before))" || { echo "the saver kept working with every output covered"; return 1; }
    [ "$stop_ms" -le "$stop_bound_ms" ] || { echo "TERM while covered took $stop_ms ms"; return 1; }
}

case_handed_over_socket() {
    second_output
    env XDG_RUNTIME_DIR="$runtime" WAYLAND_DISPLAY="$wayland" DISPLAY="$display" LIBGL_ALWAYS_SOFTWARE=1 \
        SWAYLOCK_PLUGIN_OUTPUT_NAME=HEADLESS-2 "$probe" --hand-over "$bin" -root --stats \
        >"$work/handed_over_socket.out" 2>"$work/handed_over_socket.err" &
    saver=$!
    shows HEADLESS-2 handed_over_socket || { echo "no picture on HEADLESS-2"; return 1; }
    if on_sway grim -o HEADLESS-1 "$work/handed_over_socket.other.png" &&
        "$probe" --check "$work/handed_over_socket.other.png" >/dev/null; then
        echo "the saver drew on HEADLESS-1 too"
        return 1
    fi
    end_saver
    grep -q '^view 1: [1-9][0-9]* frames, 800x450' "$work/handed_over_socket.out" &&
        ! grep -q '^view 2:' "$work/handed_over_socket.out" || { echo "not one view on HEADLESS-2"; return 1; }
}

# overlay_ends_at CASE NAME WHAT: the overlay, shown, draws on while no
# input comes; NAME's WHAT ends it within 5 s, with status 0.
overlay_ends_at() {
    local case=$1 name=$2 what=$3
    shows HEADLESS-1 "$case" || { echo "no picture"; return 1; }
    sleep 1
    kill -0 "$saver" 2>/dev/null || { echo "the overlay ended with no input"; return 1; }
    local said=$work/$case.$name.input before status=0
    before=$(grep -cx done "$said" || true)
    tell_input "$name" "$what" || { cat "$said"; echo "$name took no $what"; return 1; }
    e2e_ended_by_input "$saver" "$said" "$before" "$what of $name" "$stop_bound_ms" || return 1
    wait "$saver" || status=$?
    saver=
    [ $status -eq 0 ] || { echo "the overlay ended with status $status"; return 1; }
}

case_overlay_key() {
    run_saver overlay_key -root --layer overlay
    overlay_ends_at overlay_key desk key
}

case_overlay_motion() {
    run_saver overlay_motion -root --layer overlay
    overlay_ends_at overlay_motion desk motion
}

case_overlay_button() {
    run_saver overlay_button -root --layer overlay
    overlay_ends_at overlay_button desk button
}

case_overlay_other_seat() {
    sway_msg seat seat1 fallback false
    start_input other seat1 || return 1
    run_saver overlay_other_seat -root --layer overlay
    overlay_ends_at overlay_other_seat other key
}

case_overlay_seat_added() {
    run_saver overlay_seat_added -root --layer overlay
    shows HEADLESS-1 overlay_seat_added || { echo "no picture"; return 1; }
    sway_msg seat seat2 fallback false
    start_input added seat2 || return 1
    # sway 1.7 sends a seat made after the overlay mapped no pointer events,
    # and gives its keyboard the overlay only at a click; then a key.
    send_input added button || return 1
    if kill -0 "$saver" 2>/dev/null; then send_input added key || return 1; fi
    local status=0
    for _ in $(seq 50); do
        kill -0 "$saver" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$saver" 2>/dev/null && { echo "the overlay did not end at input on the added seat"; return 1; }
    wait "$saver" || status=$?
    saver=
    [ $status -eq 0 ] || { echo "the overlay ended with status $status"; return 1; }
}

case_overlay_replaced() {
    run_saver overlay_replaced -root --layer overlay
    shows HEADLESS-1 overlay_replaced || { echo "no picture"; return 1; }
    stop_inputs
    sleep 0.5
    start_input later || return 1
    overlay_ends_at overlay_replaced later key
}

case_no_x_display() {
    # As a compositor without Xwayland leaves it, or a lock screen that drops
    # DISPLAY for its child: the text needs no X server.
    env -u DISPLAY XDG_RUNTIME_DIR="$runtime" WAYLAND_DISPLAY="$wayland" LIBGL_ALWAYS_SOFTWARE=1 "$bin" -root --stats \
        >"$work/no_x_display.out" 2>"$work/no_x_display.err" &
    saver=$!
    shows HEADLESS-1 no_x_display || { echo "no picture without DISPLAY"; return 1; }
    end_saver
    grep -q '^view 1: [1-9][0-9]* frames' "$work/no_x_display.out" || { echo "--stats gives no frames"; return 1; }
}

# fault_line NAME EXPECTED ENV...: velstrade -root under ENV (on top of the
# case's) ends with status 1 and one line besides its log's, holding EXPECTED.
fault_line() {
    local name=$1 expected=$2 status=0
    shift 2
    env XDG_RUNTIME_DIR="$runtime" WAYLAND_DISPLAY="$wayland" LIBGL_ALWAYS_SOFTWARE=1 env "$@" "$bin" -root \
        >"$work/$name.out" 2>"$work/$name.err" </dev/null || status=$?
    grep -v '^[0-9-]* [0-9:.]* velstrade' "$work/$name.err" >"$work/$name.lines" || true
    cat "$work/$name.lines"
    [ $status -eq 1 ] || { echo "$name: exit status $status, not 1"; return 1; }
    [ "$(wc -l <"$work/$name.lines")" -eq 1 ] && grep -qF "$expected" "$work/$name.lines" ||
        { echo "$name: not one line saying $expected"; return 1; }
}

case_connection_faults() {
    fault_line no_runtime_dir "XDG_RUNTIME_DIR is not set" -u XDG_RUNTIME_DIR &&
        fault_line socket_abc 'WAYLAND_SOCKET is "abc"' WAYLAND_SOCKET=abc &&
        fault_line socket_closed "WAYLAND_SOCKET is 99, which is no open socket" WAYLAND_SOCKET=99
}

# xwayland_pid: the case's own Xwayland, the one serving $display.
xwayland_pid() {
    local dir
    for dir in /proc/[0-9]*; do
        [ "$(cat "$dir/comm" 2>/dev/null)" = Xwayland ] || continue
        tr '\0' ' ' <"$dir/cmdline" 2>/dev/null | grep -q "^Xwayland $display " && echo "${dir#/proc/}"
    done
}

case_xwayland_gone() {
    # sway starts Xwayland for its first X client, which the saver is not:
    # one that comes and goes first.
    env DISPLAY="$display" xlogo &
    local logo=$! x=
    for _ in $(seq 50); do
        x=$(xwayland_pid)
        [ -n "$x" ] && break
        sleep 0.1
    done
    kill "$logo"
    wait "$logo" 2>/dev/null || true
    run_saver xwayland_gone -root --stats
    shows HEADLESS-1 xwayland_gone || { echo "no picture"; return 1; }
    x=$(xwayland_pid)
    [ -n "$x" ] || { echo "no Xwayland found for $display"; return 1; }
    kill "$x"
    sleep 1
    shows HEADLESS-1 xwayland_gone || { echo "no picture once Xwayland went"; return 1; }
    end_saver
}

case_compositor_gone() {
    run_saver compositor_gone -root --stats
    shows HEADLESS-1 compositor_gone || { echo "no picture"; return 1; }
    stop_sway
    local status=0
    for _ in $(seq 50); do
        kill -0 "$saver" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$saver" 2>/dev/null && { echo "the saver outlived its compositor"; return 1; }
    wait "$saver" || status=$?
    saver=
    grep -v '^[0-9-]* [0-9:.]* velstrade' "$work/compositor_gone.err" >"$work/compositor_gone.lines" || true
    cat "$work/compositor_gone.lines"
    [ $status -eq 1 ] || { echo "exit status $status, not 1"; return 1; }
    [ "$(wc -l <"$work/compositor_gone.lines")" -eq 1 ] &&
        grep -q 'lost the connection to the Wayland compositor' "$work/compositor_gone.lines" ||
        { echo "not one line naming the lost compositor"; return 1; }
    # --stats as true as after a stop: the world, the pacing, the first frame.
    grep -q '^worlds built: 1$' "$work/compositor_gone.out" &&
        grep -q '^view 1: [1-9][0-9]* frames, 1024x576, paced by the compositor$' "$work/compositor_gone.out" &&
        grep -q '^first frame after process start: ' "$work/compositor_gone.out" ||
        { echo "--stats after the compositor went:"; cat "$work/compositor_gone.out"; return 1; }
}

# x11_screenshot SEED FRAMES OUT: the X11 form's own 1024x576 window on a
# private Xvfb.
# x11_screenshot SEED FRAMES PNG [SIZE]: the X11 form's own window on an
# Xvfb of SIZE (1024x576), after FRAMES frames.
x11_screenshot() {
    local size=${4:-1024x576}
    (
        if [ -f "$here/xvfb.sh" ]; then . "$here/xvfb.sh"; else . "$here/../../scripts/xvfb.sh"; fi
        start_xvfb "$size" >/dev/null
        "$bin" -geometry "$size+0+0" --seed "$1" --frames "$2" --screenshot "$3" 2>/dev/null
    )
}

case_x11_identity() {
    # The compositor's own capture holds the pointer's image, which the
    # saver's has not: hidden once the pointer has been still a moment.
    sway_msg seat seat0 hide_cursor 100
    sleep 0.5
    # After 90 frames: the saver's own screenshot of the output.
    on_sway env -u DISPLAY "$bin" -root --seed 9 --frames 90 --screenshot "$work/x11_identity.wayland.png" 2>/dev/null ||
        { echo "the Wayland run failed"; return 1; }
    x11_screenshot 9 90 "$work/x11_identity.x11.png" || { echo "the X11 run failed"; return 1; }
    "$probe" --same "$work/x11_identity.wayland.png" "$work/x11_identity.x11.png" || return 1
    # The first frame as the compositor shows it: the next is ten seconds off.
    env -u DISPLAY XDG_RUNTIME_DIR="$runtime" WAYLAND_DISPLAY="$wayland" LIBGL_ALWAYS_SOFTWARE=1 "$bin" -root \
        --seed 9 -delay 10000000 >"$work/x11_identity.out" 2>"$work/x11_identity.err" &
    saver=$!
    shows HEADLESS-1 x11_identity || { echo "no picture"; return 1; }
    x11_screenshot 9 1 "$work/x11_identity.x11-first.png" || { echo "the X11 run failed"; return 1; }
    "$probe" --same "$work/x11_identity.HEADLESS-1.png" "$work/x11_identity.x11-first.png" || return 1
    end_saver
}

case_sizes_identity() {
    local size
    for size in 1280x720 1366x768 1920x1080 2560x1440 800x600; do
        sway_msg output HEADLESS-1 resolution "$size" position 0 0
        on_sway env -u DISPLAY "$bin" -root --seed 9 --frames 30 --screenshot "$work/sizes.$size.wayland.png" \
            2>/dev/null ||
            { echo "the Wayland run at $size failed"; return 1; }
        x11_screenshot 9 30 "$work/sizes.$size.x11.png" "$size" || { echo "the X11 run at $size failed"; return 1; }
        echo -n "$size: "
        "$probe" --same "$work/sizes.$size.wayland.png" "$work/sizes.$size.x11.png" || return 1
    done
}

case_scales_identity() {
    # The output at scales the compositor gives it, whole or fractional: the
    # saver draws at the output's own pixels, which the compositor shows as
    # they are, and they equal the X11 form's window of that many pixels.
    local row scale mode
    # The pointer's image hidden, as for x11_identity: the saver's own has none.
    sway_msg seat seat0 hide_cursor 100
    sleep 0.5
    for row in 1.25:1600x900 1.5:1536x864 2:2048x1152; do
        scale=${row%%:*} mode=${row#*:}
        sway_msg output HEADLESS-1 resolution "$mode" position 0 0 scale "$scale"
        run_saver scales_identity -root --seed 9 -delay 10000000
        shows HEADLESS-1 scales_identity || { echo "no picture at scale $scale"; return 1; }
        end_saver
        x11_screenshot 9 1 "$work/scales.$scale.x11.png" "$mode" || { echo "the X11 run at $mode failed"; return 1; }
        echo -n "scale $scale: "
        "$probe" --same "$work/scales_identity.HEADLESS-1.png" "$work/scales.$scale.x11.png" || return 1
    done
}

# x11_two_monitors SEED FRAMES PNG MODE1 MODE2: the X11 form's -root on an
# Xvfb that RandR splits into two monitors of MODE1 and MODE2, side by side,
# top edges level, after FRAMES frames: its screenshot of both.
x11_two_monitors() {
    local w1=${4%x*} h1=${4#*x} w2=${5%x*} h2=${5#*x}
    (
        if [ -f "$here/xvfb.sh" ]; then . "$here/xvfb.sh"; else . "$here/../../scripts/xvfb.sh"; fi
        start_xvfb "$((w1 + w2))x$((h1 > h2 ? h1 : h2))" >/dev/null
        xrandr --setmonitor one "$w1/300x$h1/170+0+0" screen >/dev/null &&
            xrandr --setmonitor two "$w2/300x$h2/170+$w1+0" none >/dev/null &&
            "$bin" -root --seed "$1" --frames "$2" --screenshot "$3" 2>/dev/null
    )
}

case_two_sizes_identity() {
    # Two outputs of different sizes side by side, at a scale each row gives
    # both, against the X11 form on two monitors of the same pixels: each
    # output's capture is that monitor's part of the X11 form's screenshot,
    # and the saver's own --screenshot is the X11 form's whole, each output
    # where its pixels lie. (The views share the one world, as on two
    # monitors: the second view's first frame is not a lone window's.)
    local row scale mode1 mode2 width1 at2
    sway_msg seat seat0 hide_cursor 100
    sway_msg create_output
    sleep 0.5
    for row in 1:1024x576:1366x768 1.5:1536x864:1200x675 1.25:1280x720:1000x560; do
        IFS=: read -r scale mode1 mode2 <<<"$row"
        width1=${mode1%x*}
        # HEADLESS-2's place in the layout, right of HEADLESS-1: in logical
        # units, its pixels divided by the scale.
        at2=$(awk -v w="$width1" -v s="$scale" 'BEGIN { printf "%d", w / s }')
        sway_msg output HEADLESS-1 resolution "$mode1" position 0 0 scale "$scale"
        sway_msg output HEADLESS-2 resolution "$mode2" position "$at2" 0 scale "$scale"
        x11_two_monitors 9 2 "$work/two_sizes.$scale.x11.png" "$mode1" "$mode2" ||
            { echo "the X11 run on monitors of $mode1 and $mode2 failed"; return 1; }
        # The first frame of each output as the compositor shows it: the
        # next is ten seconds off.
        run_saver two_sizes_identity -root --seed 9 -delay 10000000
        shows HEADLESS-1 two_sizes_identity && shows HEADLESS-2 two_sizes_identity ||
            { echo "no picture on both outputs at scale $scale"; return 1; }
        end_saver
        echo -n "scale $scale, HEADLESS-1 ($mode1): "
        "$probe" --same "$work/two_sizes.$scale.x11.png" "$work/two_sizes_identity.HEADLESS-1.png" 0 0 || return 1
        echo -n "scale $scale, HEADLESS-2 ($mode2): "
        "$probe" --same "$work/two_sizes.$scale.x11.png" "$work/two_sizes_identity.HEADLESS-2.png" "$width1" 0 ||
            return 1
        on_sway env -u DISPLAY "$bin" -root --seed 9 --frames 2 --screenshot "$work/two_sizes.$scale.wayland.png" \
            2>/dev/null || { echo "the screenshot run at scale $scale failed"; return 1; }
        echo -n "scale $scale, --screenshot: "
        "$probe" --same "$work/two_sizes.$scale.wayland.png" "$work/two_sizes.$scale.x11.png" || return 1
    done
}

case_damage_identity() {
    local n
    for n in 1 2 30 90; do
        on_sway "$bin" -root --seed 4 --frames $n --screenshot "$work/damage.$n.png" 2>/dev/null &&
            on_sway "$bin" -root --seed 4 --frames $n --full-redraw --screenshot "$work/full.$n.png" 2>/dev/null ||
            { echo "a run of $n frames failed"; return 1; }
        echo -n "$n frames: "
        "$probe" --same "$work/damage.$n.png" "$work/full.$n.png" || return 1
    done
}

cases=(two_outputs over_the_wallpaper output_added named_output_waits outputs_come_back no_output_at_start named_output_returns covered handed_over_socket overlay_key
    overlay_motion overlay_button overlay_other_seat overlay_seat_added overlay_replaced no_x_display
    connection_faults xwayland_gone compositor_gone x11_identity sizes_identity scales_identity two_sizes_identity damage_identity)
[ $# -gt 0 ] && cases=("$@")
failed=() skipped=()
for case in "${cases[@]}"; do
    start_sway "$case" || { failed+=("$case"); continue; }
    status=0
    start_input desk && "case_$case" || status=$?
    if [ $status -eq 0 ]; then
        echo "ok: $case"
    elif [ $status -eq 77 ]; then
        echo "skipped: $case"
        skipped+=("$case")
    else
        echo "FAIL: $case"
        failed+=("$case")
        echo "--- velstrade"; cat "$work/$case.out" "$work/$case.err" 2>/dev/null || true
        echo "--- sway (last lines)"; tail -n 10 "$work/$case.sway.log"
    fi
    stop_saver
    stop_inputs
    stop_sway
done
[ ${#failed[@]} -eq 0 ] || { echo "FAIL: ${failed[*]}"; exit 1; }
echo "ok: every case of the saver on a Wayland compositor${skipped[*]:+ but those this sway cannot do: ${skipped[*]}}"
